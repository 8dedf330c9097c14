// Reading a page: its lines by the reading rules, the analysis with its
// progress, the refusal of what is not a readable regular file, and writing
// a document back as bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/text/errors.h"
#include "core/text/text.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::EscapeList;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

TEST(SplitLinesTest, FollowsTheReadingRules) {
  struct Row {
    std::string bytes;
    Lines want;
  };
  const Row rows[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b\nc", "d"}},
      {"a\r\n", {"a"}},  // no empty line after a final CR LF
      {"a\r", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"\r\r\n\r", {"", "", ""}},
      {"\n", {"\n"}},  // a lone LF stays in the line
      {"a\n\r\n", {"a\n"}},
      {"a\r\n\nb", {"a", "\nb"}},  // only one LF goes with the CR
      {"a\r\rb", {"a", "", "b"}},
      {"ab\x1A"
       "cd\r\nef",
       {"ab"}},  // 0x1A ends the text
      {"\x1A"
       "abc",
       {}},
      {"a\r\x1A\nb", {"a"}},
      {"a\r\n\x1A", {"a"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"  <B>bold</B>  \r\n", {"  <B>bold</B>  "}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(SplitLines(r.bytes, LineEnds::Cr), r.want) << Escape(r.bytes);
    EXPECT_EQ(ref::SplitLines(r.bytes), r.want) << "reference: " << Escape(r.bytes);
  }
}

TEST(ReadPageTest, KeepsNonBlankLinesExactlyAsRead) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "<P>one</P>\r\n   \r\n\t\r\n  <B>bold</B>  \r\nthree\r\n\r\n");
  EXPECT_EQ(ReadPageValue(page, LineEnds::Cr, nullptr, {}, false).lines,
            (Lines{"<P>one</P>", "  <B>bold</B>  ", "three"}));
}

TEST(ReadPageTest, EmptyAndBlankFilesGiveNoLines) {
  TempDir dir;
  for (const std::string& bytes :
       {std::string(), std::string(" \r\n\t\r\n\x01\r\n"), std::string("\x1A<B>")}) {
    WriteBytes(dir / "page.htm", bytes);
    EXPECT_TRUE(ReadPageValue(dir / "page.htm", LineEnds::Cr, nullptr, {}, false).lines.empty())
        << Escape(bytes);
  }
}

// The reader works through large blocks: terminators, 0x1A and long lines
// that straddle a block's end must come out as from the whole text.
TEST(ReadPageTest, LinesAcrossBlockBoundariesComeOutWhole) {
  TempDir dir;
  const std::size_t block = 1 << 20;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    std::string b(block - 1, 'x');
    b += "\r\nnext\r\n";  // CR ends one block, its LF starts the next
    cases.push_back({"CR LF split", b});
  }
  {
    std::string b(block - 1, 'y');
    b += "\r";
    b += "\rz";  // CR at the end, a second CR starts the next block
    cases.push_back({"CR CR split", b});
  }
  {
    std::string b = "<B>";
    b += std::string(3 * block, 'w');
    b += "</B>\r\ntail";
    cases.push_back({"line over several blocks", b});
  }
  {
    std::string b(block + 10, 'v');
    b[block + 3] = '\x1A';
    b += "\r\nnot read";
    cases.push_back({"0x1A in the second block", b});
  }
  {
    std::string b(block, 'u');
    b += "\x1A"
         "after";  // 0x1A as the first byte of the second block
    cases.push_back({"0x1A starts a block", b});
  }
  {
    std::string b(block - 1, 's');
    b += "\r\n";  // the final CR LF straddles the boundary
    cases.push_back({"final CR LF split", b});
  }
  for (const Case& c : cases) {
    WriteBytes(dir / "big.htm", c.bytes);
    Lines want;
    for (const std::string& line : ref::SplitLines(c.bytes))
      if (!ref::IsBlank(line)) want.push_back(line);
    const Document got = ReadPageValue(dir / "big.htm", LineEnds::Cr, nullptr, {}, false).lines;
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(got[i] == want[i]) << c.what << ": line " << i << " differs, sizes "
                                     << got[i].size() << " and " << want[i].size();
  }
}

// The tail: every byte from the first 0x1A to the end of the file, on every
// way of reading, the parallel one for big pages included.
TEST(ReadPageTest, GivesTheTailFromTheFirstEndOfTextByteOn) {
  TempDir dir;
  const std::size_t mib = 1 << 20;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"no 0x1A", "<B>a</B>\r\nb"},
      {"0x1A first", "\x1A<B>a</B>\r\n"},
      {"0x1A last", "a\r\n\x1A"},
      {"several",
       "a\x1A"
       "b\x1A\r\nc\x1A"},
  };
  {
    std::string b(mib + 10, 'v');
    b[mib + 3] = '\x1A';
    b += "\r\nafter the second block";
    cases.push_back({"0x1A in the second block", b});
  }
  {
    // Read in parallel, the 0x1A in the first worker's stretch, the tail
    // running through all the others.
    std::string b;
    while (b.size() < 20 * mib) b += "<P>line " + std::to_string(b.size()) + "</P>\r\n";
    b.insert(mib, "\x1A");
    cases.push_back({"a big page, 0x1A early", b});
    std::string late = b.substr(0, mib) + b.substr(mib + 1);
    late.insert(late.size() - 100, "\x1A");
    cases.push_back({"a big page, 0x1A late", late});
  }
  for (const Case& c : cases) {
    const std::string page = dir / "page.htm";
    WriteBytes(page, c.bytes);
    const std::size_t end = c.bytes.find('\x1A');
    const std::string want = end == std::string::npos ? "" : c.bytes.substr(end);
    const Page read = ReadPageValue(page, LineEnds::Cr, nullptr, {}, false);
    EXPECT_TRUE(read.tail == want) << c.what << ": " << Escape(read.tail);
    const Document& doc = read.lines;
    std::string tail = "left over from before";
    const Lines all = ReadAllLines(page, LineEnds::Cr, nullptr, &tail);
    EXPECT_TRUE(tail == want) << c.what << ": " << Escape(tail);
    EXPECT_EQ(all, ReadAllLines(page, LineEnds::Cr)) << c.what;
    Document analysed;
    TagInventory inventory(InventoryOrder::Sorted);
    tail = "x";
    AnalysePage(page, analysed, inventory, LineEnds::Cr, {}, &tail);
    EXPECT_TRUE(tail == want) << c.what << ": " << Escape(tail);
    EXPECT_EQ(analysed, doc) << c.what;
  }
}

TEST(TailLinesTest, CutsAtCrOnlyAndKeepsEveryByte) {
  struct Row {
    std::string tail;
    Lines want;
  };
  const Row rows[] = {
      {"", {}},
      {"\x1A", {"\x1A"}},
      {"\x1A"
       "a\r\nb",
       {"\x1A"
        "a",
        "b"}},
      {"\x1A\r\n", {"\x1A"}},
      {"\x1A\r\r\n\x1A", {"\x1A", "", "\x1A"}},  // a later 0x1A ends nothing
      {"\x1A\nx\n", {"\x1A\nx\n"}},
  };
  for (const Row& r : rows) EXPECT_EQ(TailLines(r.tail), r.want) << Escape(r.tail);
}

TEST(ReadPageTest, RefusesWhatCannotBeRead) {
  TempDir dir;
  const std::string missing = dir / "missing.htm";
  const std::string folder = dir / "folder";
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string names[] = {missing, folder, fifo, "/dev/null", dir / "missing/page.htm", ""};
  for (const std::string& name : names) {
    try {
      ReadPageValue(name, LineEnds::Cr, nullptr, {}, false).lines;
      ADD_FAILURE() << "no IoError for " << Escape(name);
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), name);
      EXPECT_FALSE(e.reason().empty()) << name;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(ReadPageTest, NoAccessIsAnIoError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  const std::string page = dir / "locked.htm";
  WriteBytes(page, "<B>x</B>\r\n");
  ::chmod(page.c_str(), 0);
  EXPECT_THROW(ReadPageValue(page, LineEnds::Cr, nullptr, {}, false).lines, IoError);
}

TEST(ReadPageTest, NameIsUsedWithItsBlanks) {
  TempDir dir;
  WriteBytes(dir / " page.htm ", "<B>\r\n");
  EXPECT_EQ(ReadPageValue(dir / " page.htm ", LineEnds::Cr, nullptr, {}, false).lines,
            (Lines{"<B>"}));
  EXPECT_THROW(ReadPageValue(dir / "page.htm", LineEnds::Cr, nullptr, {}, false).lines, IoError);
}

// ---------------------------------------------------------------------------

TEST(AnalysePageTest, FillsDocumentAndSortedInventory) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  // LF-only lines stay one line; CR-only lines are split; 0x1A ends the text.
  WriteBytes(page,
             "<HTML><BODY>\r\n"
             "  <U>bold</u>  \r\n"
             "\r\n"
             "<i>a</i>\n<B>b</B>\r"
             "x <b> y > z <EM>\r\n"
             "<a href=x>\x1A<S>\r\n");
  Document doc = {"stale"};
  TagInventory inv;
  inv.Add("<OLD>");
  AnalysePage(page, doc, inv, LineEnds::Cr);
  EXPECT_EQ(doc, (Lines{"<HTML><BODY>", "  <U>bold</u>  ", "<i>a</i>\n<B>b</B>", "x <b> y > z <EM>",
                        "<a href=x>"}));
  EXPECT_EQ(inv.Items(), (Lines{"</B>", "</I>", "</U>", "<B>", "<I>", "<U>"}));
  EXPECT_EQ(inv.order(), InventoryOrder::Sorted);
}

TEST(AnalysePageTest, ReportsLinesAndAdditions) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "<P>Text</P>\r\n \r\n<p><I>\r\nno tags\r\n<HTML>\r\n");
  Document doc;
  TagInventory inv;
  std::vector<std::size_t> lines, tags;
  AnalyseProgress progress;
  progress.onLine = [&](std::size_t n) { lines.push_back(n); };
  progress.onTag = [&](std::size_t n) { tags.push_back(n); };
  AnalysePage(page, doc, inv, LineEnds::Cr, progress);
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 3, 4}));
  EXPECT_EQ(tags, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(inv.Count(), 3u);
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<P>")), 2u);

  // With only one of the two callbacks the other is simply not called.
  lines.clear();
  AnalyseProgress onlyLines;
  onlyLines.onLine = [&](std::size_t n) { lines.push_back(n); };
  AnalysePage(page, doc, inv, LineEnds::Cr, onlyLines);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(inv.Count(), 3u);
}

TEST(AnalysePageTest, FailureLeavesBothEmptied) {
  TempDir dir;
  Document doc = {"<B>old</B>"};
  TagInventory inv;
  inv.Add("<B>");
  try {
    AnalysePage(dir / "missing.htm", doc, inv, LineEnds::Cr);
    ADD_FAILURE() << "no IoError";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), dir / "missing.htm");
  }
  EXPECT_TRUE(doc.empty());
  EXPECT_TRUE(inv.Empty());
  EXPECT_THROW(AnalysePage(dir.path(), doc, inv, LineEnds::Cr), IoError);
}

TEST(AnalysePageTest, AgreesWithTheReferenceOnAFixturePage) {
  const std::string page = std::string(TARMELIN_TEST_DATA) + "/core/mixed_endings.htm";
  const std::string bytes = testing::ReadBytes(page);
  ASSERT_FALSE(bytes.empty()) << page;
  Document doc;
  ref::Document want;
  TagInventory inv;
  std::vector<std::string> wantInv;
  AnalysePage(page, doc, inv, LineEnds::Cr);
  ref::AnalyseBytes(bytes, want, wantInv);
  EXPECT_EQ(doc, want) << EscapeList(doc);
  EXPECT_EQ(inv.Items(), wantInv) << EscapeList(inv.Items());
  EXPECT_EQ(ReadPageValue(page, LineEnds::Cr, nullptr, {}, false).lines, want);
}

// A big page is cut and scanned by several workers while it is read, each
// its own stretch: wherever a stretch begins (inside a CR LF, at a CR, inside
// a tag, inside a line longer than a stretch) and wherever the text ends, the
// lines, the items, their order and their counts are those of one scan from
// the first line to the last.
TEST(AnalysePageTest, ABigPageGivesWhatOneScanGives) {
  std::mt19937 random(17);
  const std::string pieces[] = {"<B>", "</b>", "\r", "\n",       "\r\n",          "x",
                                "<",   ">",    " ",  "\r\n\r\n", "<FONT SIZE=2>", "<a href=x>",
                                "\t"};
  std::string page;
  while (page.size() < (12u << 20)) {
    page += pieces[random() % std::size(pieces)];
    if (random() % 8 == 0) page += "<T" + std::to_string(random() % 5000) + ">";
  }
  std::string longLine;
  while (longLine.size() < (6u << 20)) longLine += "<I>" + std::string(997, 'y');
  // Five bytes a line, shifted by one to four bytes at the page's start on
  // a page of the same size: the stretches' borders fall on every place of a
  // line, between CR and LF too.
  std::string fives;
  while (fives.size() < (9u << 20)) fives += "<b>\r\n";
  struct Case {
    std::string what;
    std::string bytes;
    LineEnds ends;
    bool oneOrder = false;  // one item, so the order tells nothing
  };
  std::vector<Case> cases = {
      {"by CR", page, LineEnds::Cr},
      {"by LF", page, LineEnds::Lf},
      {"Auto, settled by a CR", page, LineEnds::Auto},
      {"a 0x1A past the middle", page.substr(0, 10u << 20) + "\x1A" + page.substr(10u << 20),
       LineEnds::Cr},
      {"a line longer than a stretch", page.substr(0, 5u << 20) + longLine + page.substr(5u << 20),
       LineEnds::Cr},
  };
  for (std::size_t shift = 0; shift < 5; ++shift)
    cases.push_back({"five bytes a line, shifted by " + std::to_string(shift),
                     std::string(shift, 'x') + fives.substr(0, fives.size() - shift), LineEnds::Cr,
                     true});
  TempDir dir;
  for (const Case& c : cases) {
    WriteBytes(dir / "big.htm", c.bytes);
    const LineEnds mode = ResolveLineEnds(c.ends, c.bytes);
    Document want;
    for (const std::string& line : SplitLines(c.bytes, mode))
      if (!IsBlank(line)) want.push_back(line);
    for (const InventoryOrder order : {InventoryOrder::Sorted, InventoryOrder::Insertion}) {
      if (c.oneOrder && order == InventoryOrder::Insertion) continue;
      TagInventory wantItems(order);
      for (const std::string_view line : want) ScanLine(line, wantItems);
      Document doc;
      TagInventory items(order);
      std::string tail;
      EXPECT_EQ(AnalysePage(dir / "big.htm", doc, items, c.ends, {}, &tail), mode) << c.what;
      EXPECT_TRUE(doc == want) << c.what;
      ASSERT_EQ(items.Count(), wantItems.Count()) << c.what;
      for (std::size_t i = 0; i < items.Count(); ++i) {
        ASSERT_EQ(items.At(i), wantItems.At(i)) << c.what << ", item " << i;
        ASSERT_EQ(items.Occurrences(i), wantItems.Occurrences(i)) << c.what << ", " << items.At(i);
      }
      const std::size_t end = c.bytes.find('\x1A');
      EXPECT_TRUE(tail == (end == std::string::npos ? "" : c.bytes.substr(end))) << c.what;
    }
  }
}

TEST(ScanPageTest, GathersSeveralPagesIntoOneInventory) {
  TempDir dir;
  WriteBytes(dir / "one.htm", "<B>x</B>\r\n");
  WriteBytes(dir / "two.htm", "<b><I>\r\n");
  TagInventory inv;
  ScanPageFile(dir / "one.htm", inv, LineEnds::Cr);
  ScanPageFile(dir / "two.htm", inv, LineEnds::Cr);
  EXPECT_EQ(inv.Items(), (Lines{"</B>", "<B>", "<I>"}));
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<B>")), 2u);
  EXPECT_THROW(ScanPageFile(dir / "three.htm", inv, LineEnds::Cr), IoError);
  EXPECT_EQ(inv.Count(), 3u);  // a failed page takes nothing away
}

TEST(BuildInventoryTest, RebuildsFromEveryLineBlankOnesIncluded) {
  TagInventory inv;
  inv.Add("<OLD>");
  BuildInventory({"<U>", "", "  <b>  ", "<html>"}, inv);
  EXPECT_EQ(inv.Items(), (Lines{"<B>", "<U>"}));
  TagInventory dialog(InventoryOrder::Insertion);
  BuildInventory({"<U>", "<B>"}, dialog);
  EXPECT_EQ(dialog.Items(), (Lines{"<U>", "<B>"}));
  BuildInventory({}, dialog);
  EXPECT_TRUE(dialog.Empty());
}

TEST(RemoveBlankLinesTest, RemovesEveryBlankLineKeepingOrder) {
  struct Row {
    Lines doc, want;
  };
  const Row rows[] = {
      {{}, {}},
      {{"", " ", "\t"}, {}},
      {{"a", "", "b", " \r\n ", "c", ""}, {"a", "b", "c"}},
      {{"", "", "a"}, {"a"}},
      {{" a ", "\xA0"}, {" a ", "\xA0"}},
  };
  for (const Row& r : rows) {
    Document core = r.doc;
    ref::Document reference = r.doc;
    RemoveBlankLines(core);
    ref::RemoveBlankLines(reference);
    EXPECT_EQ(core, r.want) << EscapeList(r.doc);
    EXPECT_EQ(reference, r.want) << "reference: " << EscapeList(r.doc);
  }
}

TEST(SerializeDocumentTest, EveryLineEndsWithCrLf) {
  struct Row {
    Lines doc;
    std::string bytes;
  };
  const Row rows[] = {
      {{}, ""},
      {{"a", "b"}, "a\r\nb\r\n"},
      {{""}, "\r\n"},
      {{"x\ny", "\xD0\xB0"}, "x\ny\r\n\xD0\xB0\r\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(SerializeDocument(r.doc, LineEnds::Cr), r.bytes);
    EXPECT_EQ(SerializedSize(r.doc, LineEnds::Cr), r.bytes.size());
    EXPECT_EQ(ref::Serialize(r.doc), r.bytes);
  }
}

}  // namespace
}  // namespace tarmelin

namespace tarmelin {
namespace {

// Read with its blank lines kept, a page gives every line the reading rules
// cut, a big page (read on several cores where there are) too; without
// that, the non-blank ones only.
TEST(ReadPageTest, KeepBlankKeepsEveryLine) {
  TempDir dir;
  std::string small = "a\r\n\r\n \t\r\nb\r\n\r\n";
  std::string big;
  for (int i = 0; big.size() < (9u << 20); ++i)
    big += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? " \t\r\n" : "<p>line</p>\r\n");
  for (const std::string* bytes : {&small, &big}) {
    WriteBytes(dir / "p.htm", *bytes);
    const Lines all = ref::SplitLines(*bytes);
    const Page kept = ReadPageValue(dir / "p.htm", LineEnds::Cr, nullptr, {}, false, true);
    EXPECT_TRUE(kept.keepBlank);
    ASSERT_EQ(kept.lines.size(), all.size()) << bytes->size();
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_TRUE(kept.lines[i] == all[i]) << i;
    const Page dropped = ReadPageValue(dir / "p.htm", LineEnds::Cr, nullptr, {}, false);
    EXPECT_FALSE(dropped.keepBlank);
    std::size_t nonBlank = 0;
    for (const std::string& line : all) nonBlank += ref::IsBlank(line) ? 0 : 1;
    EXPECT_EQ(dropped.lines.size(), nonBlank);
  }
}

// Read with an inventory, a big page is cut and scanned while it is read;
// everything else the page value holds is what the same bytes give when
// they are cut after reading: the lines (blank ones when kept), the tail,
// the settled mode, the items in order with their counts. The lines point
// into the one buffer of the page, and the identity is the file's.
TEST(ReadPageTest, ABigPageScannedWhileReadIsTheSameValue) {
  std::string crlf;
  for (int i = 0; crlf.size() < (10u << 20); ++i)
    crlf += i % 4 == 0   ? "\r\n"
            : i % 4 == 1 ? " \t\r\n"
                         : "<P>line " + std::to_string(i) +
                               "</p><FONT SIZE=" + std::to_string(i % 7) + ">\r\n";
  std::string lf;
  for (const char c : crlf)
    if (c != '\r') lf += c;
  std::string late = crlf;
  late.insert(late.size() - 1000, "\x1A<B>after</B>\r\n");
  std::string early = crlf;
  early.insert(100, "\x1A");
  struct Case {
    const char* what;
    const std::string& bytes;
    LineEnds ends;
  };
  const Case cases[] = {
      {"CR LF by CR", crlf, LineEnds::Cr},
      {"CR LF by LF", crlf, LineEnds::Lf},
      {"CR LF, Auto", crlf, LineEnds::Auto},
      {"LF only, Auto", lf, LineEnds::Auto},
      {"LF only by CR", lf, LineEnds::Cr},
      {"a 0x1A near the end", late, LineEnds::Cr},
      {"a 0x1A at the start", early, LineEnds::Auto},
  };
  TempDir dir;
  const std::string name = dir / "big.htm";
  for (const Case& c : cases) {
    WriteBytes(name, c.bytes);
    for (const bool keepBlank : {false, true}) {
      for (const bool keepBytes : {false, true}) {
        const std::string what = std::string(c.what) + (keepBlank ? ", blank lines kept" : "") +
                                 (keepBytes ? ", bytes kept" : "");
        TagInventory items(InventoryOrder::Insertion);
        items.Add("<LEFT-OVER>");
        const Page read = ReadPageValue(name, c.ends, &items, {}, keepBytes, keepBlank);
        TagInventory wantItems(InventoryOrder::Insertion);
        const Page want =
            PageOfBytes(name, SharedBytes::Copy(c.bytes), c.ends, &wantItems, keepBytes, keepBlank);
        EXPECT_TRUE(read.lines == want.lines) << what;
        EXPECT_TRUE(read.tail == want.tail) << what;
        EXPECT_EQ(read.ends, want.ends) << what;
        EXPECT_EQ(read.keepBlank, keepBlank) << what;
        EXPECT_EQ(read.identity, IdentityOf(name)) << what;
        EXPECT_EQ(items.Items(), wantItems.Items()) << what;
        for (std::size_t i = 0; i < items.Count() && i < wantItems.Count(); ++i)
          EXPECT_EQ(items.Occurrences(i), wantItems.Occurrences(i)) << what << ", " << items.At(i);
        ASSERT_EQ(read.lines.shared().size(), 1u) << what;
        const SharedBytes& buffer = read.lines.shared().front();
        EXPECT_EQ(buffer.view(), std::string_view(c.bytes)) << what;
        for (const std::string_view line : read.lines) {
          if (!line.empty()) {
            ASSERT_TRUE(buffer.Holds(line.data())) << what;
          }
        }
        EXPECT_EQ(read.bytes.data(), keepBytes ? buffer.data() : nullptr) << what;
      }
    }
  }
}

}  // namespace
}  // namespace tarmelin
