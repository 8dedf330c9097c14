// Moving pages to UTF-8 and back: every byte of every code page, the
// declarations, the pages without one, and the very bytes iconv gives.
#include "core/steps/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/declaration.h"
#include "core/page/reading.h"
#include "support/files.h"
#include "support/iconv.h"

using tarmelin::AllCodePages;
using tarmelin::CodePage;
using tarmelin::CodePageName;
using tarmelin::ConvertError;
using tarmelin::ConvertFromUtf8;
using tarmelin::ConvertToUtf8;
using tarmelin::Document;
using tarmelin::FromUtf8Step;
using tarmelin::ToUtf8Step;
using tarmelin::testing::Escape;
using tarmelin::testing::EscapeList;
using Kind = ConvertError::Kind;

namespace {

// The error a conversion throws, checking that the document was left alone.
template <typename Step>
std::optional<ConvertError> Failure(const Document& doc, const Step& step) {
  Document copy = doc;
  try {
    if constexpr (std::is_same_v<Step, ToUtf8Step>)
      ConvertToUtf8(copy, step);
    else
      ConvertFromUtf8(copy, step);
  } catch (const ConvertError& e) {
    EXPECT_EQ(copy, doc) << "a failed conversion changed the page";
    return e;
  }
  return std::nullopt;
}

Document ToUtf8(Document doc, ToUtf8Step step) {
  ConvertToUtf8(doc, step);
  return doc;
}

std::string Replaced(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The text with each declaration of `from` made one of `to`, the way the
// generated pages and the examples spell them.
std::string Redeclared(std::string s, std::string_view from, std::string_view to) {
  for (std::string_view prefix :
       {"charset=", "CHARSET=", "charset=\"", "CHARSET=\"", "charset='", "CHARSET='"})
    s = Replaced(s, std::string(prefix) + std::string(from), std::string(prefix) + std::string(to));
  return s;
}

bool IsSingleByte(CodePage page) { return page != CodePage::Utf8; }

}  // namespace

// Each byte a code page defines becomes its character in UTF-8; each one it
// leaves undefined is refused where it stands.
TEST(ConvertToUtf8, EveryByteOfEveryCodePage) {
  const bool iconv = tarmelin::testing::HaveIconv();
  for (CodePage page : AllCodePages) {
    if (!IsSingleByte(page)) continue;
    std::string defined;
    std::string expected;
    std::vector<unsigned char> undefined;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      const char32_t c = tarmelin::ByteChar(page, byte);
      if (c == tarmelin::kNoChar) {
        undefined.push_back(byte);
        continue;
      }
      defined += static_cast<char>(byte);
      tarmelin::AppendUtf8(expected, c);
    }
    const Document converted = ToUtf8({"<p>start</p>", defined}, {page, false});
    EXPECT_EQ(converted[1], expected) << CodePageName(page);
    if (iconv) {
      EXPECT_EQ(tarmelin::testing::Iconv(page, CodePage::Utf8, defined), expected)
          << CodePageName(page);
    }

    const std::size_t expectedUndefined = page == CodePage::Windows1251   ? 1
                                          : page == CodePage::Windows1252 ? 5
                                                                          : 0;
    EXPECT_EQ(undefined.size(), expectedUndefined) << CodePageName(page);
    for (const unsigned char u : undefined) {
      const std::string line = "<b>\xC0" + std::string(1, static_cast<char>(u)) + "x</b>";
      const auto e = Failure(Document{"<p>start</p>", line}, ToUtf8Step{page, false});
      ASSERT_TRUE(e) << CodePageName(page) << " byte " << +u;
      EXPECT_EQ(e->kind(), Kind::UndefinedByte);
      EXPECT_EQ(e->line(), 2u);
      EXPECT_EQ(e->column(), 5u);
      EXPECT_EQ(e->value(), u);
      EXPECT_NE(std::string(e->what()).find("line 2, column 5"), std::string::npos) << e->what();
    }
  }
}

// Only the declared name changes, in every form of the tag; a tag split over
// lines is left as it stands.
TEST(ConvertToUtf8, Declarations) {
  struct Row {
    std::vector<std::string> page;
    std::vector<std::string> converted;
    CodePage from = CodePage::Windows1251;
  };
  const Row rows[] = {
      {{R"(<meta charset="windows-1251">)"}, {R"(<meta charset="utf-8">)"}},
      {{"<META CHARSET=WINDOWS-1251>"}, {"<META CHARSET=utf-8>"}},
      {{"<meta charset='cp1251' />"}, {"<meta charset='utf-8' />"}},
      {{R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)"},
       {R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8">)"}},
      {{R"(<META HTTP-EQUIV=Content-Type CONTENT="text/html;charset=CP1251">)"},
       {R"(<META HTTP-EQUIV=Content-Type CONTENT="text/html;charset=utf-8">)"}},
      {{R"(<meta charset="KOI8-R">)"}, {R"(<meta charset="utf-8">)"}, CodePage::Koi8R},
      // Every declaration of the page, and the text around them.
      {{"<title>\xCF\xF0\xE8</title><meta charset=cp1251><meta charset=x-cp1251>",
        "<p>&#1040;&nbsp;\xC0</p>"},
       {"<title>При</title><meta charset=utf-8><meta charset=utf-8>", "<p>&#1040;&nbsp;А</p>"}},
      // Named in a form we do not know: FROM says what the bytes are.
      {{"<meta charset=latin2>"}, {"<meta charset=utf-8>"}},
      // The bytes UTF-8 already: only the declaration changes.
      {{"<meta charset=windows-1251>", "<p>\xD0\x9F</p>"},
       {"<meta charset=utf-8>", "<p>\xD0\x9F</p>"},
       CodePage::Utf8},
      // UTF-8 already, in either case: left as it is.
      {{R"(<meta charset="UTF-8">)"}, {R"(<meta charset="UTF-8">)"}},
      {{R"(<meta http-equiv="Content-Type")", R"(content="text/html; charset=windows-1251">)"},
       {R"(<meta http-equiv="Content-Type")", R"(content="text/html; charset=windows-1251">)"}},
  };
  for (const Row& r : rows) {
    const Document converted = ToUtf8(Document(r.page), {r.from, false});
    EXPECT_EQ(converted, Document(r.converted)) << EscapeList(r.page);
  }
}

// Without FROM, the page's own declaration says what it is written in; a
// page without one is taken as UTF-8 only when it is.
TEST(ConvertToUtf8, CodePageTheStepFinds) {
  struct Row {
    std::vector<std::string> page;
    std::optional<CodePage> from;  // nothing: the conversion fails
    Kind failure = Kind::UnknownSource;
    std::size_t line = 0;
    std::size_t column = 0;
  };
  const Row rows[] = {
      {{"<meta charset=koi8-r>", "\xF0\xD2\xC9"}, CodePage::Koi8R},
      {{R"(<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=IBM866">)", "\x8F"},
       CodePage::Cp866},
      {{"<p>\xD0\x9F\xD1\x80\xD0\xB8</p>"}, CodePage::Utf8},
      {{"<p>plain</p>"}, CodePage::Utf8},
      {{}, CodePage::Utf8},
      {{"<p>\xCF\xF0\xE8</p>"}, std::nullopt, Kind::UnknownSource},
      {{"<meta charset=latin2>", "<p>x</p>"}, std::nullopt, Kind::UnknownDeclared},
      // Declared windows-1251 but UTF-8 already: its letters would be garbled.
      {{"<meta charset=windows-1251>", "<p>\xD0\x9F\xD1\x80\xD0\xB8</p>"},
       std::nullopt,
       Kind::AlreadyUtf8},
      {{"<meta charset=windows-1251>", "<p>\xD0\x9F</p>", "<p>\xCF\xF0</p>"},
       CodePage::Windows1251},
      {{"<meta charset=windows-1251>", "<p>plain</p>"}, CodePage::Windows1251},
      // Declared UTF-8 but not: where it first goes wrong, in characters.
      {{"<meta charset=utf-8>", "<p>ok</p>", "\xD0\x9F\xD0\x9F\xCF\xF0"},
       std::nullopt,
       Kind::MalformedUtf8,
       3,
       3},
      {{"<meta charset=utf-8>", "ab\xE2\x82"}, std::nullopt, Kind::MalformedUtf8, 2, 3},
  };
  for (const Row& r : rows) {
    const Document doc(r.page);
    if (r.from) {
      Document converted = doc;
      const tarmelin::ConvertSummary summary = ConvertToUtf8(converted, {});
      EXPECT_EQ(summary.from, *r.from) << EscapeList(r.page);
      Document expected = doc;
      ConvertToUtf8(expected, {*r.from, false});
      EXPECT_EQ(converted, expected) << EscapeList(r.page);
      continue;
    }
    const auto e = Failure(doc, ToUtf8Step{});
    ASSERT_TRUE(e) << EscapeList(r.page);
    EXPECT_EQ(e->kind(), r.failure) << e->what();
    EXPECT_EQ(e->line(), r.line) << e->what();
    EXPECT_EQ(e->column(), r.column) << e->what();
  }
  const auto unknown = Failure(Document{"<meta charset=latin2>"}, ToUtf8Step{});
  ASSERT_TRUE(unknown);
  EXPECT_NE(std::string(unknown->what()).find("'latin2'"), std::string::npos);
}

// A page that declares nothing gets a declaration only when asked, after
// its <head> or in front of it all, on a line that is there already.
TEST(ConvertToUtf8, DeclarationAdded) {
  struct Row {
    std::vector<std::string> page;
    bool declare;
    std::vector<std::string> converted;
  };
  const Row rows[] = {
      {{"<html><head><title>\xC0</title>"},
       true,
       {R"(<html><head><meta charset="utf-8"><title>А</title>)"}},
      {{"<HTML>", "<HEAD lang=ru>", "<TITLE>"},
       true,
       {"<HTML>", R"(<HEAD lang=ru><meta charset="utf-8">)", "<TITLE>"}},
      {{"<p>x</p>", "<p>y</p>"}, true, {R"(<meta charset="utf-8"><p>x</p>)", "<p>y</p>"}},
      {{"<header>", "<p>y</p>"}, true, {R"(<meta charset="utf-8"><header>)", "<p>y</p>"}},
      {{"<head><meta charset=cp1251>"}, true, {"<head><meta charset=utf-8>"}},
      {{"<html><head>"}, false, {"<html><head>"}},
      {{}, true, {}},
  };
  for (const Row& r : rows) {
    const Document converted = ToUtf8(Document(r.page), {CodePage::Windows1251, r.declare});
    EXPECT_EQ(converted, Document(r.converted)) << EscapeList(r.page);
  }
}

TEST(ConvertFromUtf8, RefusedCharactersAndBytes) {
  struct Row {
    std::string line;
    CodePage to;
    Kind kind;
    std::size_t column;
    char32_t value;
  };
  const Row rows[] = {
      {"<p>caf\xC3\xA9</p>", CodePage::Windows1251, Kind::Unencodable, 7, U'é'},
      {"\xD0\x9F\xD1\x80 \xE2\x82\xAC", CodePage::Koi8R, Kind::Unencodable, 4, U'€'},
      {"\xD0\x9F", CodePage::Windows1252, Kind::Unencodable, 1, U'П'},
      {"x\xF0\x9F\x98\x80", CodePage::Cp866, Kind::Unencodable, 2, U'\U0001F600'},
      {"ab\xD0", CodePage::Windows1251, Kind::MalformedUtf8, 3, 0xD0},
      {"\xC0\xAF", CodePage::Iso8859_5, Kind::MalformedUtf8, 1, 0xC0},
      {"\xD0\x9F\xED\xA0\x80", CodePage::Windows1251, Kind::MalformedUtf8, 2, 0xED},
      {"\xD0\x9F\xCF\xF0", CodePage::Utf8, Kind::MalformedUtf8, 2, 0xCF},
  };
  for (const Row& r : rows) {
    const auto e = Failure(Document{"<meta charset=utf-8>", r.line}, FromUtf8Step{r.to});
    ASSERT_TRUE(e) << Escape(r.line);
    EXPECT_EQ(e->kind(), r.kind) << e->what();
    EXPECT_EQ(e->line(), 2u) << e->what();
    EXPECT_EQ(e->column(), r.column) << e->what();
    EXPECT_EQ(e->value(), r.value) << e->what();
  }
  Document doc{R"(<meta charset="utf-8">)", "<p>\xD0\x9F\xD1\x80\xD0\xB8</p>"};
  ConvertFromUtf8(doc, {CodePage::Cp866});
  EXPECT_EQ(doc, (Document{R"(<meta charset="ibm866">)", "<p>\x8F\xE0\xA8</p>"}));
}

TEST(Convert, ArgumentsNamingCodePages) {
  using tarmelin::ParseFromUtf8To;
  using tarmelin::ParseToUtf8From;
  EXPECT_TRUE(ParseToUtf8From("auto").ok());
  EXPECT_EQ(ParseToUtf8From("AUTO").page, std::nullopt);
  EXPECT_EQ(ParseToUtf8From("cp1251").page, CodePage::Windows1251);
  EXPECT_EQ(ParseToUtf8From("KOI8-R").page, CodePage::Koi8R);
  EXPECT_EQ(ParseToUtf8From("866").page, CodePage::Cp866);
  EXPECT_EQ(ParseFromUtf8To("windows-1252").page, CodePage::Windows1252);
  for (std::string_view bad : {"latin2", "", "auto "}) {
    const auto parsed = ParseToUtf8From(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    EXPECT_NE(parsed.problem.find("--to-utf8: unknown code page '" + std::string(bad) + "'"),
              std::string::npos)
        << parsed.problem;
  }
  EXPECT_FALSE(ParseFromUtf8To("auto").ok());
  EXPECT_EQ(ParseFromUtf8To("auto").problem.find("known: auto"), std::string::npos);
}

// The first pass fed in pieces and merged settles what one pass settles, and
// the lines converted one by one, in any order, are the document's.
TEST(Convert, LineByLineAsTheDocument) {
  const std::string filler(tarmelin::kDeclarationReach, 'x');
  struct Page {
    std::vector<std::string> lines;
    ToUtf8Step step;
  };
  const Page pages[] = {
      {{"<html>", "<head>", "<title>\xCF\xF0</title>", "<meta charset=cp1251>", "<p>\xC0</p>"}, {}},
      {{"<p>\xCF\xF0</p>", "<HEAD>", "<p>\xC0</p>"}, {CodePage::Windows1251, true}},
      {{"<p>\xD0\x9F</p>", "<p>a</p>"}, {std::nullopt, true}},
      {{filler, "<meta charset=cp1251>", "<p>\xC0</p>"}, {}},
      {{"<p>\xC0</p>", "<meta charset=latin2>"}, {}},
      {{"<head>", "<p>\xC0</p>", "<meta charset=cp1251>", "<p>\xC0</p>"}, {std::nullopt, true}},
      {{"<meta charset=cp1251>", "<p>\xD0\x9F</p>", "<p>\xCF\xF0</p>"}, {}},
      {{"<meta charset=cp1251>", "<p>\xD0\x9F</p>"}, {}},
  };
  auto plan = [](const ToUtf8Step& step, const std::vector<std::string>& lines,
                 std::size_t split) -> std::string {
    tarmelin::ToUtf8Planner first(step);
    tarmelin::ToUtf8Planner second(step);
    for (std::size_t i = 0; i < lines.size(); ++i) (i < split ? first : second).Feed(lines[i]);
    first.Merge(second);
    try {
      const tarmelin::ToUtf8Plan p = first.Finish();
      return std::string(CodePageName(p.from)) + (p.declare ? " declare" : "") +
             (p.hasHead ? " head" : "");
    } catch (const ConvertError& e) {
      return e.what();
    }
  };
  for (const Page& page : pages) {
    const std::string whole = plan(page.step, page.lines, page.lines.size());
    for (std::size_t split = 0; split < page.lines.size(); ++split)
      EXPECT_EQ(plan(page.step, page.lines, split), whole) << EscapeList(page.lines) << split;
    // A first pass that stops once the planner is settled plans the same.
    tarmelin::ToUtf8Planner planner(page.step);
    for (std::size_t i = 0; i < page.lines.size() && !planner.Settled(); ++i) {
      planner.Feed(page.lines[i]);
      if (planner.Settled()) {
        EXPECT_EQ(plan(page.step, std::vector(page.lines.begin(), page.lines.begin() + i + 1), 0),
                  whole)
            << EscapeList(page.lines) << " settled after line " << i + 1;
      }
    }

    const Document doc(page.lines);
    Document converted = doc;
    try {
      ConvertToUtf8(converted, page.step);
    } catch (const ConvertError&) {
      continue;
    }
    const tarmelin::ToUtf8Plan p = tarmelin::PlanToUtf8(doc, page.step);
    for (std::size_t i = doc.size(); i-- > 0;) {
      std::string out = "kept:";
      tarmelin::AppendLineToUtf8(out, doc[i], p, i == 0);
      EXPECT_EQ(out, "kept:" + std::string(converted[i])) << Escape(doc[i]);
    }
  }
  // An error found line by line gets its line from the caller.
  std::string out;
  try {
    tarmelin::AppendLineToUtf8(out, "ab\x98", {CodePage::Windows1251, false, false}, false);
    ADD_FAILURE() << "0x98 converted";
  } catch (const ConvertError& e) {
    EXPECT_EQ(e.line(), 0u);
    EXPECT_EQ(e.AtLine(7).line(), 7u);
    EXPECT_EQ(e.AtLine(7).column(), 3u);
    EXPECT_EQ(std::string(e.AtLine(7).what()).rfind("line 7, column 3: ", 0), 0u);
  }
}

namespace {

// A generated page in `page`, its declaration in one of the usual forms,
// with every byte the code page defines on the way (CR, LF and 0x1A only as
// the reading rules take them), in CR LF lines.
std::string GeneratedPage(CodePage page, int form, std::uint32_t seed) {
  const std::string name(tarmelin::DeclaredName(page));
  const std::string forms[] = {
      R"(<meta charset=")" + name + R"(">)",
      "<META CHARSET=" + name + ">",
      R"(<meta http-equiv="Content-Type" content="text/html; charset=)" + name + R"(">)",
      R"(<META HTTP-EQUIV='Content-Type' CONTENT='text/html;charset=)" + name + "'>",
  };
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (b == '\r' || b == '\n' || b == 0x1A) continue;
    if (tarmelin::ByteChar(page, static_cast<unsigned char>(b)) != tarmelin::kNoChar)
      text += static_cast<char>(b);
  }
  std::mt19937 rng(seed);
  std::string bytes = "<html><head>" + forms[form % 4] + "<title>t</title></head>\r\n<body>\r\n";
  for (int line = 0; line < 40; ++line) {
    std::shuffle(text.begin(), text.end(), rng);
    bytes += "<p>&#1040;&nbsp;" + text.substr(0, 20 + rng() % 200) + "</p>\r\n";
  }
  return bytes + "</body></html>\r\n";
}

// The page's lines in UTF-8 as iconv makes them, the declared name made
// "utf-8" by hand.
std::vector<std::string> IconvLines(std::string_view text, CodePage page,
                                    std::string_view declared) {
  const auto utf8 = tarmelin::testing::Iconv(page, CodePage::Utf8, text);
  EXPECT_TRUE(utf8) << "iconv refused the page";
  if (!utf8) return {};
  if (declared.empty()) return tarmelin::SplitLines(*utf8, tarmelin::LineEnds::Cr);
  return tarmelin::SplitLines(Redeclared(*utf8, declared, "utf-8"), tarmelin::LineEnds::Cr);
}

}  // namespace

// The converted page is iconv's, but for the declaration's name; and back
// from UTF-8 it is the page again (held against iconv too).
TEST(Convert, AsIconvConvertsPages) {
  if (!tarmelin::testing::HaveIconv()) GTEST_SKIP() << "no iconv to compare with";
  struct Case {
    std::string label;
    std::string bytes;
    CodePage page;
    std::string declared;  // the name the page declares, "" for none
  };
  std::vector<Case> cases;
  for (const std::string root : {TARMELIN_TEST_DATA, TARMELIN_EXAMPLES})
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.path().extension() != ".htm") continue;
      const std::string bytes = tarmelin::testing::ReadBytes(e.path().string());
      // A page in the code page it declares; the old pages that declare none
      // are windows-1251. Pages in UTF-8 have nothing to convert.
      const Document doc(
          tarmelin::SplitLines(bytes.substr(0, bytes.find('\x1A')), tarmelin::LineEnds::Cr));
      const std::optional<std::string_view> name = tarmelin::DeclaredCharset(doc);
      const std::optional<CodePage> declared = tarmelin::DeclaredCodePage(doc);
      if (name && (!declared || !IsSingleByte(*declared))) continue;
      cases.push_back({e.path().string(), bytes, declared.value_or(CodePage::Windows1251),
                       name ? std::string(*name) : std::string()});
    }
  ASSERT_GE(cases.size(), 5u);
  int form = 0;
  for (CodePage page : AllCodePages) {
    if (!IsSingleByte(page)) continue;
    for (std::uint32_t seed = 1; seed <= 2; ++seed, ++form)
      cases.push_back({"generated " + std::string(CodePageName(page)),
                       GeneratedPage(page, form, seed), page,
                       std::string(tarmelin::DeclaredName(page))});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The tail from 0x1A on is kept apart by reading and never converted.
    const std::string_view text = std::string_view(c.bytes).substr(0, c.bytes.find('\x1A'));
    const std::vector<std::string> lines = tarmelin::SplitLines(text, tarmelin::LineEnds::Cr);
    const Document page(lines);
    Document converted = page;
    // A page that declares itself needs no FROM.
    ConvertToUtf8(converted, {c.declared.empty() ? std::optional(c.page) : std::nullopt, false});
    EXPECT_EQ(converted, IconvLines(text, c.page, c.declared));

    Document back = converted;
    ConvertFromUtf8(back, {c.page});
    std::vector<std::string> expected = lines;
    if (!c.declared.empty())
      for (std::string& line : expected) line = Redeclared(line, c.declared, DeclaredName(c.page));
    EXPECT_EQ(back, expected);

    std::string utf8;
    for (const std::string_view line : converted) (utf8 += line) += "\r\n";
    const auto iconvBack = tarmelin::testing::Iconv(CodePage::Utf8, c.page, utf8);
    ASSERT_TRUE(iconvBack);
    EXPECT_EQ(back, c.declared.empty() ? tarmelin::SplitLines(*iconvBack, tarmelin::LineEnds::Cr)
                                       : tarmelin::SplitLines(
                                             Redeclared(*iconvBack, "utf-8", DeclaredName(c.page)),
                                             tarmelin::LineEnds::Cr));
  }
}

// A page big enough to be converted in blocks on several cores: the fault
// reported is the page's first, and the page converts as its lines do alone.
TEST(Convert, BigPageInBlocks) {
  Document page(200000, "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>");
  page.set(150000, "<p>\x98 late</p>");
  page.set(120001, "<p>a\x98</p>");
  const auto e = Failure(page, ToUtf8Step{CodePage::Windows1251, false});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->line(), 120002u);
  EXPECT_EQ(e->column(), 5u);

  page.set(150000, "<p>\xC0</p>");
  page.set(120001, "<meta charset=cp1251>");
  Document converted = page;
  EXPECT_EQ(ConvertToUtf8(converted, {CodePage::Windows1251, false}).linesChanged, page.size());
  for (std::size_t i :
       {std::size_t{0}, std::size_t{120001}, std::size_t{150000}, page.size() - 1}) {
    std::string out;
    tarmelin::AppendLineToUtf8(out, page[i], {CodePage::Windows1251, false, false}, i == 0);
    EXPECT_EQ(converted[i], out) << i;
  }
  EXPECT_EQ(converted[1], "<p>Привет</p>");
}

// The page's tail from 0x1A on is no text: written back as it was read,
// even where its bytes are undefined in the page's code page.
TEST(Convert, TailStaysBytes) {
  const tarmelin::testing::TempDir dir;
  tarmelin::testing::WriteBytes(dir / "page.htm", "<p>\xC0</p>\r\n\x1A\xC0\x98\r\n");
  tarmelin::Page page =
      tarmelin::ReadPageValue(dir / "page.htm", tarmelin::LineEnds::Cr, nullptr, {}, false);
  ConvertToUtf8(page.lines, {CodePage::Windows1251, false});
  tarmelin::CommitOptions unsynced;
  unsynced.sync = false;
  tarmelin::CommitDocument(page.lines, page.tail, tarmelin::LineEnds::Cr, dir / "out.htm",
                           unsynced);
  EXPECT_EQ(tarmelin::testing::ReadBytes(dir / "out.htm"), "<p>А</p>\r\n\x1A\xC0\x98\r\n");
}
