#include "core/steps/convert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/text/parallel.h"
#include "core/text/text.h"

namespace tarmelin {
namespace {

constexpr std::string_view kDeclaration = R"(<meta charset="utf-8">)";

// `digits` is a least width, not a limit: with 4, 0x416 gives "0416" and 0x1F600 gives "1F600".
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// A line or column of 0 means unknown and drops out of the text, which is how reason() gets the
// message without its place.
std::string Describe(ConvertError::Kind kind, std::size_t line, std::size_t column, CodePage page,
                     char32_t value, std::string_view declared) {
  std::string where;
  if (line != 0) where = "line " + std::to_string(line) + ", ";
  if (column != 0) where += "column " + std::to_string(column) + ": ";
  const std::string name(CodePageName(page));
  switch (kind) {
    case ConvertError::Kind::UnknownSource:
      return "the page declares no code page and is not UTF-8: name the code page it is "
             "written in (" +
             std::string(KnownCodePageNames()) + ")";
    case ConvertError::Kind::UnknownDeclared:
      return "the page declares the code page '" + std::string(declared) +
             "', which cannot be converted: name the code page it is written in (" +
             std::string(KnownCodePageNames()) + ")";
    case ConvertError::Kind::AlreadyUtf8:
      return "the page declares the code page '" + std::string(declared) +
             "' but is UTF-8 already: name the code page it is written in (utf-8 to correct "
             "only its declaration)";
    case ConvertError::Kind::UndefinedByte:
      return where + "the byte 0x" + Hex(value, 2) + " stands for no character in " + name;
    case ConvertError::Kind::MalformedUtf8:
      return where + "the byte 0x" + Hex(value, 2) + " is not part of well-formed UTF-8";
    case ConvertError::Kind::Unencodable: {
      std::string shown;
      // Surrogates and values past U+10FFFF have no UTF-8 form, so they are shown by number only.
      if (value < 0xD800 || (value > 0xDFFF && value <= 0x10FFFF)) {
        shown = "'";
        AppendUtf8(shown, value);
        shown += "' ";
      }
      return where + "the character " + shown + "(U+" + Hex(value, 4) + ") cannot be written in " +
             name;
    }
  }
  return where;
}

// Characters before `at` in the bytes, which are well-formed UTF-8 up to
// there: every byte that is not a continuation byte starts one.
std::size_t CharsBefore(std::string_view bytes, std::size_t at) noexcept {
  std::size_t n = 0;
  // For the bytes D0 96 41 and `at` 2 this counts one character, since 96 is a continuation byte.
  for (std::size_t i = 0; i < at; ++i)
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++n;
  return n;
}

// True when the 8 bytes at p are all ASCII.
inline bool AsciiWord(const unsigned char* p) noexcept {
  std::uint64_t w;
  // Copied because p may be unaligned; the caller must have checked that 8 bytes are left. The
  // mask tests the top bit of every byte, so byte order does not matter.
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

// The UTF-8 bytes of each byte of a single-byte code page, packed: the bytes
// in the low three bytes (first byte lowest), their count in the top byte;
// a count of 0 for a byte the code page does not define.
using Utf8Table = std::array<std::uint32_t, 256>;

// A byte that stands for U+0416, in UTF-8 D0 96, is packed as 0x020096D0: count 2 on top, D0
// lowest.
Utf8Table MakeUtf8Table(CodePage page) {
  Utf8Table t{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = ByteChar(page, static_cast<unsigned char>(b));
    if (c == kNoChar) continue;
    char bytes[4] = {};
    const std::size_t n = EncodeUtf8(c, bytes);  // at most 3: every table is in the BMP
    std::uint32_t packed = static_cast<std::uint32_t>(n) << 24;
    for (std::size_t i = 0; i < n; ++i)
      packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    t[b] = packed;
  }
  return t;
}

// The tables are built once, on the first call, and the language makes that safe when several
// workers arrive together. The page's numeric value is the index, unchecked, so the order here
// must follow the enumerators and a new code page needs its own entry.
const Utf8Table& Utf8TableOf(CodePage page) {
  static const std::array<Utf8Table, 6> all = {Utf8Table{},
                                               MakeUtf8Table(CodePage::Windows1251),
                                               MakeUtf8Table(CodePage::Koi8R),
                                               MakeUtf8Table(CodePage::Cp866),
                                               MakeUtf8Table(CodePage::Iso8859_5),
                                               MakeUtf8Table(CodePage::Windows1252)};
  return all[static_cast<std::size_t>(page)];
}

// Makes every declaration in out[from..] name `name`, unless it names it
// already (letters in either case).
void RenameDeclarations(std::string& out, std::size_t from, std::string_view name) {
  std::size_t at = 0;
  for (;;) {
    // The view is taken anew each round, because the replacement below can move the string's
    // buffer; `at` counts from `from`, not from the start of `out`.
    const std::string_view part(out.data() + from, out.size() - from);
    const std::optional<Declaration> d = NextDeclaration(part, at);
    if (!d) return;
    at = d->tagEnd;
    const std::string_view old = d->NameIn(part);
    if (old.size() == name.size() && EqualsFolded(old, UpperCase(name))) continue;
    out.replace(from + d->at, d->size, name);
    // Moves the end of the tag along with the text: with a tag ending at 60, a name of 12 letters
    // replaced by one of 5 puts it at 53.
    at = at - d->size + name.size();
  }
}

// Puts the declaration after each <head> tag in out[from..], or in front of
// it on the page's first line when the page has no <head>.
void AddDeclaration(std::string& out, std::size_t from, const ToUtf8Plan& plan, bool first) {
  if (!plan.hasHead) {
    // Without a <head> the other lines are left alone, so the page gets one declaration and not
    // one per line.
    if (first) out.insert(from, kDeclaration);
    return;
  }
  std::size_t at = 0;
  for (;;) {
    const std::string_view part(out.data() + from, out.size() - from);
    const std::size_t end = NextHeadEnd(part, at);
    if (end == std::string_view::npos) return;
    out.insert(from + end, kDeclaration);
    // Steps over the text just inserted, so the search goes on behind it.
    at = end + kDeclaration.size();
  }
}

// Appends the line, checked to be UTF-8.
void AppendCheckedUtf8(std::string& out, std::string_view line) {
  // The check comes before the append, so a bad line leaves `out` untouched. For 41 D0 96 FF the
  // valid prefix is 3 bytes holding 2 characters, and the fault is reported at column 3.
  const std::size_t valid = ValidUtf8Prefix(line);
  if (valid != line.size())
    throw ConvertError(ConvertError::Kind::MalformedUtf8, 0, CharsBefore(line, valid) + 1,
                       CodePage::Utf8, static_cast<unsigned char>(line[valid]));
  out.append(line);
}

void AppendSingleByteAsUtf8(std::string& out, std::string_view line, CodePage from) {
  const Utf8Table& table = Utf8TableOf(from);
  const std::size_t start = out.size();
  // Three bytes at most for each, and room for the last one's four-byte store.
  out.resize(start + line.size() * 3 + 4);
  char* dst = out.data() + start;
  const auto* src = reinterpret_cast<const unsigned char*>(line.data());
  const auto* end = src + line.size();
  while (src < end) {
    // Eight ASCII bytes are the same in both encodings and are copied at once; the length test
    // keeps the read inside the line.
    if (end - src >= 8 && AsciiWord(src)) {
      std::memcpy(dst, src, 8);
      src += 8;
      dst += 8;
      continue;
    }
    const unsigned char b = *src;
    if (b < 0x80) {
      *dst++ = static_cast<char>(b);
      ++src;
      continue;
    }
    const std::uint32_t packed = table[b];
    if (packed == 0) {
      // Cuts off the half-converted line, so the caller gets `out` back with the contents it had.
      // The column is a plain byte offset plus one, since each byte is one character here.
      out.resize(start);
      throw ConvertError(
          ConvertError::Kind::UndefinedByte, 0,
          static_cast<std::size_t>(src - reinterpret_cast<const unsigned char*>(line.data())) + 1,
          from, b);
    }
    const char bytes[4] = {static_cast<char>(packed), static_cast<char>(packed >> 8),
                           static_cast<char>(packed >> 16), 0};
    // Four bytes are stored whatever the count, which avoids a loop per character, but dst moves
    // on by the count alone. For 0x020096D0 it stores D0 96 00 00 and advances 2; the next
    // character or the final resize disposes of the rest.
    std::memcpy(dst, bytes, 4);
    dst += packed >> 24;
    ++src;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

void AppendUtf8AsSingleByte(std::string& out, std::string_view line, CodePage to) {
  const std::size_t start = out.size();
  // Enough room: each character takes at least one byte in UTF-8 and gives exactly one here, so
  // dst never gets ahead of src.
  out.resize(start + line.size());
  char* dst = out.data() + start;
  const auto* begin = reinterpret_cast<const unsigned char*>(line.data());
  const auto* src = begin;
  const auto* end = src + line.size();
  while (src < end) {
    if (end - src >= 8 && AsciiWord(src)) {
      std::memcpy(dst, src, 8);
      src += 8;
      dst += 8;
      continue;
    }
    if (*src < 0x80) {
      *dst++ = static_cast<char>(*src++);
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = DecodeUtf8(src, end, cp);
    // Everything before this offset has been decoded already, which is what CharsBefore needs to
    // turn it into a column in characters.
    const auto at = static_cast<std::size_t>(src - begin);
    if (n == 0) {
      out.resize(start);
      throw ConvertError(ConvertError::Kind::MalformedUtf8, 0, CharsBefore(line, at) + 1,
                         CodePage::Utf8, *src);
    }
    const int b = CharByte(to, cp);
    if (b < 0) {
      out.resize(start);
      throw ConvertError(ConvertError::Kind::Unencodable, 0, CharsBefore(line, at) + 1, to, cp);
    }
    *dst++ = static_cast<char>(b);
    src += n;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
}

// Three outcomes: a page, a problem, or neither for "auto", which leaves the source for the
// planner to find. Only the conversion to UTF-8 accepts "auto"; a target must be named.
CodePageArgument ParseCodePage(std::string_view option, std::string_view text, bool autoToo) {
  CodePageArgument result;
  if (autoToo && text.size() == 4 && EqualsFolded(text, "AUTO")) return result;
  result.page = CodePageNamed(text);
  if (!result.page)
    result.problem = std::string(option) + ": unknown code page '" + std::string(text) +
                     "' (known: " + (autoToo ? "auto, " : "") + std::string(KnownCodePageNames()) +
                     ")";
  return result;
}

// Converts every line with `convert` into a copy of the document, which
// replaces it only when all of them went. Blocks of lines go on several
// cores; the first block that fails holds the page's first fault.
template <typename Convert>
std::size_t ConvertLines(Document& doc, const Convert& convert) {
  // Starting from a copy means a line that comes out the same needs no write.
  Document converted = doc;
  const unsigned workers = detail::WorkersForItems(doc.size(), std::size_t{1} << 14);
  // One counter per worker, summed at the end, so no two workers write to the same one.
  std::vector<std::size_t> changed(workers, 0);
  detail::ForEachBlock(doc.size(), workers, [&](unsigned w, std::size_t begin, std::size_t end) {
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
      const std::string_view line = doc[i];
      // Keeps the buffer's capacity from line to line; the converters append, so it must be empty
      // here.
      out.clear();
      try {
        convert(out, line, i == 0);
      } catch (const ConvertError& e) {
        throw e.AtLine(i + 1);
      }
      if (out == line) continue;
      converted.set(i, out);
      ++changed[w];
    }
  });
  doc.swap(converted);
  std::size_t total = 0;
  for (const std::size_t n : changed) total += n;
  return total;
}

}  // namespace

ConvertError::ConvertError(Kind kind, std::size_t line, std::size_t column, CodePage page,
                           char32_t value, std::string_view declared)
    : std::runtime_error(Describe(kind, line, column, page, value, declared)),
      kind_(kind),
      line_(line),
      column_(column),
      page_(page),
      value_(value),
      declared_(declared) {}

std::string ConvertError::reason() const { return Describe(kind_, 0, 0, page_, value_, declared_); }

// Builds a new error because the message is composed at construction and could not take in the
// line later.
ConvertError ConvertError::AtLine(std::size_t line) const {
  return ConvertError(kind_, line, column_, page_, value_, declared_);
}

CodePageArgument ParseToUtf8From(std::string_view text) {
  return ParseCodePage("--to-utf8", text, true);
}

CodePageArgument ParseFromUtf8To(std::string_view text) {
  return ParseCodePage("--from-utf8", text, false);
}

// Lines must come in page order: the first declaration found is the one that counts. Its place is
// the total size of the lines before it, without line ends: after lines of 100 and 40 bytes it is
// 140.
void ToUtf8Planner::Feed(std::string_view line) {
  if (!hasDeclaration_) {
    if (const std::optional<Declaration> d = NextDeclaration(line)) {
      hasDeclaration_ = true;
      declaredAt_ = bytes_;
      declared_ = d->NameIn(line);
    }
  }
  if (!hasHead_ && step_.declare) hasHead_ = NextHeadEnd(line) != std::string_view::npos;
  // One invalid line settles the question for good, and with a source given the check is skipped,
  // as Finish then does not ask.
  if (utf8_ && !step_.from) {
    utf8_ = IsValidUtf8(line);
    if (utf8_ && !nonAscii_)
      nonAscii_ = std::any_of(line.begin(), line.end(),
                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  }
  bytes_ += line.size();
}

// `later` must have read the lines that directly follow this planner's, under the same step. Its
// declaration counts only if none was found here, shifted by the bytes before it: 1000 here and 24
// there give 1024. That is why bytes_ grows last.
void ToUtf8Planner::Merge(const ToUtf8Planner& later) {
  if (!hasDeclaration_ && later.hasDeclaration_) {
    hasDeclaration_ = true;
    declaredAt_ = bytes_ + later.declaredAt_;
    declared_ = later.declared_;
  }
  hasHead_ = hasHead_ || later.hasHead_;
  nonAscii_ = nonAscii_ || later.nonAscii_;
  utf8_ = utf8_ && later.utf8_;
  bytes_ += later.bytes_;
}

// True once further lines cannot change what Finish decides. An unknown declared name is settled
// too, since Finish throws for it whatever follows. If a declaration may have to be added, one
// must have been found, so a page without any is read to its end.
bool ToUtf8Planner::Settled() const noexcept {
  bool sourceKnown = step_.from.has_value();
  if (!sourceKnown && hasDeclaration_ && declaredAt_ < kDeclarationReach) {
    // A declared single-byte code page holds only once a line is not UTF-8.
    const std::optional<CodePage> declared = CodePageNamed(declared_);
    sourceKnown = !declared || *declared == CodePage::Utf8 || !utf8_;
  }
  return sourceKnown && (!step_.declare || hasDeclaration_);
}

// The source is taken from the step first, then from a declaration within reach, then from the
// bytes being valid UTF-8. A declaration beyond reach does not name the source, yet it still keeps
// a second one from being added.
ToUtf8Plan ToUtf8Planner::Finish() const {
  ToUtf8Plan plan;
  plan.declare = step_.declare && !hasDeclaration_ && bytes_ > 0;
  plan.hasHead = hasHead_;
  if (step_.from) {
    plan.from = *step_.from;
  } else if (hasDeclaration_ && declaredAt_ < kDeclarationReach) {
    const std::optional<CodePage> declared = CodePageNamed(declared_);
    if (!declared)
      throw ConvertError(ConvertError::Kind::UnknownDeclared, 0, 0, CodePage::Utf8, 0, declared_);
    // Converting such a page would encode it twice: the letter D0 96 would be read as two
    // characters. A page of ASCII alone passes, as its bytes mean the same either way and only the
    // declaration changes.
    if (*declared != CodePage::Utf8 && utf8_ && nonAscii_)
      throw ConvertError(ConvertError::Kind::AlreadyUtf8, 0, 0, *declared, 0, declared_);
    plan.from = *declared;
  } else if (utf8_) {
    plan.from = CodePage::Utf8;
  } else {
    throw ConvertError(ConvertError::Kind::UnknownSource, 0, 0, CodePage::Utf8, 0);
  }
  return plan;
}

ToUtf8Plan PlanToUtf8(const Document& doc, const ToUtf8Step& step) {
  ToUtf8Planner planner(step);
  for (const std::string_view line : doc) planner.Feed(line);
  return planner.Finish();
}

// `out` may already hold earlier text; only what is appended from `start` on is edited. A source
// of UTF-8 is still checked, and its declarations are still renamed.
void AppendLineToUtf8(std::string& out, std::string_view line, const ToUtf8Plan& plan, bool first) {
  const std::size_t start = out.size();
  if (plan.from == CodePage::Utf8)
    AppendCheckedUtf8(out, line);
  else
    AppendSingleByteAsUtf8(out, line, plan.from);
  RenameDeclarations(out, start, DeclaredName(CodePage::Utf8));
  if (plan.declare) AddDeclaration(out, start, plan, first);
}

void AppendLineFromUtf8(std::string& out, std::string_view line, CodePage to) {
  const std::size_t start = out.size();
  if (to == CodePage::Utf8)
    AppendCheckedUtf8(out, line);
  else
    AppendUtf8AsSingleByte(out, line, to);
  RenameDeclarations(out, start, DeclaredName(to));
}

ConvertSummary ConvertToUtf8(Document& doc, const ToUtf8Step& step) {
  // Planning reads every line and may throw, so it comes before any line is converted.
  const ToUtf8Plan plan = PlanToUtf8(doc, step);
  ConvertSummary summary;
  summary.from = plan.from;
  summary.to = CodePage::Utf8;
  summary.declarationAdded = plan.declare;
  summary.linesChanged =
      ConvertLines(doc, [&plan](std::string& out, std::string_view line, bool first) {
        AppendLineToUtf8(out, line, plan, first);
      });
  return summary;
}

// Needs no plan: the source is UTF-8 by definition, and declarations are only renamed, not added,
// so the first-line flag goes unused. A line whose declaration alone changed counts as changed.
ConvertSummary ConvertFromUtf8(Document& doc, const FromUtf8Step& step) {
  ConvertSummary summary;
  summary.from = CodePage::Utf8;
  summary.to = step.to;
  summary.linesChanged = ConvertLines(doc, [&step](std::string& out, std::string_view line, bool) {
    AppendLineFromUtf8(out, line, step.to);
  });
  return summary;
}

}  // namespace tarmelin
