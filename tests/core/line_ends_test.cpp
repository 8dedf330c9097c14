// The three line-end modes: how each cuts a page into lines, read from bytes,
// from a file streamed block by block and from a big file read by several
// workers, and how each writes the lines back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::EscapeList;
using testing::RandomBytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

// The modes written straight from their rules, to hold the reader against.
Lines SplitAtLf(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\x1A'));
  Lines lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));  // a last CR without its LF stays
      break;
    }
    std::string line(text.substr(pos, lf - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = lf + 1;
  }
  return lines;
}

Lines Naive(std::string_view bytes, LineEnds ends) {
  if (ends == LineEnds::Auto) {
    const std::string_view text = bytes.substr(0, bytes.find('\x1A'));
    const bool lf = text.find('\n') != std::string_view::npos;
    ends = lf && text.find('\r') == std::string_view::npos ? LineEnds::Lf : LineEnds::Cr;
  }
  return ends == LineEnds::Lf ? SplitAtLf(bytes) : ref::SplitLines(std::string(bytes));
}

Lines NonBlank(const Lines& lines) {
  Lines kept;
  for (const std::string& line : lines)
    if (!IsBlank(line)) kept.push_back(line);
  return kept;
}

TEST(LineEndsTest, AutoIsLfOnlyForATextWithAnLfAndNoCr) {
  struct Row {
    std::string bytes;
    LineEnds want;
  };
  const Row rows[] = {
      {"", LineEnds::Cr},       {"a", LineEnds::Cr},
      {"a\nb\n", LineEnds::Lf}, {"a\nb\r\n", LineEnds::Cr},      // one CR anywhere: read as today
      {"a\rb", LineEnds::Cr},   {"a\nb\x1A\r\n", LineEnds::Lf},  // what follows 0x1A is not text
      {"\x1A\n", LineEnds::Cr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ResolveLineEnds(LineEnds::Auto, r.bytes), r.want) << testing::Escape(r.bytes);
    EXPECT_EQ(ResolveLineEnds(LineEnds::Cr, r.bytes), LineEnds::Cr);
    EXPECT_EQ(ResolveLineEnds(LineEnds::Lf, r.bytes), LineEnds::Lf);
  }
}

TEST(LineEndsTest, SplitsByEachModesRule) {
  struct Row {
    std::string bytes;
    Lines cr, lf;
  };
  const Row rows[] = {
      {"a\nb\n", {"a\nb\n"}, {"a", "b"}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"a\rb\nc", {"a", "b\nc"}, {"a\rb", "c"}},
      {"a\r\r\n", {"a", ""}, {"a\r"}},  // only the CR right before the LF belongs to it
      {"a\n\n\nb", {"a\n\n\nb"}, {"a", "", "", "b"}},
      {"a\r", {"a"}, {"a\r"}},  // a last CR without LF is a byte of the line
      {"\n", {"\n"}, {""}},
      {"a\nb\x1A\nc\n", {"a\nb"}, {"a", "b"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(SplitLines(r.bytes, LineEnds::Cr), r.cr) << testing::Escape(r.bytes);
    EXPECT_EQ(SplitLines(r.bytes, LineEnds::Lf), r.lf) << testing::Escape(r.bytes);
    EXPECT_EQ(SplitLines(r.bytes, LineEnds::Auto), Naive(r.bytes, LineEnds::Auto))
        << testing::Escape(r.bytes);
  }
  // the default is the CR rule
  EXPECT_EQ(SplitLines("a\nb", LineEnds::Cr), Lines{"a\nb"});
}

TEST(LineEndsTest, AgreesWithTheRulesOnRandomBytes) {
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    const std::string bytes =
        RandomBytes(seed % 40, seed, seed % 3 == 0 ? "a\n\n<>" : "a\r\n<\x1A");
    for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf, LineEnds::Auto}) {
      ASSERT_EQ(SplitLines(bytes, ends), Naive(bytes, ends))
          << testing::Escape(bytes) << " mode " << static_cast<int>(ends);
    }
  }
}

// Pages streamed in blocks of a megabyte and big pages read by several
// workers give the lines the rules give, in every mode.
TEST(LineEndsTest, ReadingAFileCutsItAsTheBytesAre) {
  TempDir dir;
  const std::size_t block = 1 << 20;
  std::vector<std::string> pages;
  pages.push_back(std::string(block - 1, 'x') + "\r\nnext\n");  // CR and LF in two blocks
  pages.push_back(std::string(block - 1, 'y') + "\r\r\nz");
  pages.push_back(std::string(block, 'w') + "\n\x1A" + "after\n");
  pages.push_back("<B>" + std::string(3 * block, 'v') + "</B>\ntail\n");
  {
    // big enough for the workers, with lines of every kind
    std::string big;
    for (int i = 0; big.size() < 9 * block; ++i)
      big += "<P class=" + std::to_string(i % 977) + ">line " + std::to_string(i) + "</P>\n\n";
    pages.push_back(big);
    std::string mixed = big;
    mixed[mixed.size() / 2] = '\r';  // one CR: auto reads it by the CR rule
    pages.push_back(mixed);
  }
  for (const std::string& bytes : pages) {
    WriteBytes(dir / "p.htm", bytes);
    for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf, LineEnds::Auto}) {
      const Lines want = NonBlank(Naive(bytes, ends));
      const LineEnds settled = ResolveLineEnds(ends, bytes);
      const Page read = ReadPageValue(dir / "p.htm", ends, nullptr, {}, false);
      EXPECT_TRUE(read.lines == want) << static_cast<int>(ends);
      EXPECT_EQ(read.ends, settled);

      Document doc;
      TagInventory inventory(InventoryOrder::Sorted);
      EXPECT_EQ(AnalysePage(dir / "p.htm", doc, inventory, ends), settled);
      EXPECT_TRUE(doc == want);
      TagInventory want_tags(InventoryOrder::Sorted);
      BuildInventory(want, want_tags);
      TagInventory scanned(InventoryOrder::Sorted);
      EXPECT_EQ(ScanPageFile(dir / "p.htm", scanned, ends), settled);
      ASSERT_EQ(inventory.Count(), want_tags.Count());
      ASSERT_EQ(scanned.Count(), want_tags.Count());
      for (std::size_t i = 0; i < want_tags.Count(); ++i) {
        EXPECT_EQ(inventory.At(i), want_tags.At(i));
        EXPECT_EQ(scanned.Occurrences(i), want_tags.Occurrences(i));
      }

      LineEnds allUsed = LineEnds::Auto;
      EXPECT_TRUE(ReadAllLines(dir / "p.htm", ends, &allUsed) == Naive(bytes, ends));
      EXPECT_EQ(allUsed, settled);
    }
  }
}

TEST(LineEndsTest, WritesLinesWithTheModesTerminator) {
  const Document doc = {"a", "", "b\r"};
  EXPECT_EQ(SerializeDocument(doc, LineEnds::Cr), "a\r\n\r\nb\r\r\n");
  EXPECT_EQ(SerializeDocument(doc, LineEnds::Cr), "a\r\n\r\nb\r\r\n");
  EXPECT_EQ(SerializeDocument(doc, LineEnds::Lf), "a\n\nb\r\n");
  EXPECT_EQ(SerializedSize(doc, LineEnds::Lf), 6u);
  EXPECT_EQ(SerializedSize(doc, LineEnds::Cr), 9u);

  TempDir dir;
  WriteDocument(doc, dir / "w.htm", {}, LineEnds::Lf);
  EXPECT_EQ(ReadBytes(dir / "w.htm"), "a\n\nb\r\n");
  WriteBytes(dir / "s.htm", "old\n");
  SaveWithBackup({"x", "y"}, dir / "s.htm", {}, LineEnds::Lf);
  EXPECT_EQ(ReadBytes(dir / "s.htm"), "x\ny\n");
  EXPECT_EQ(ReadBytes(dir / "s.htm_bak"), "old\n");
}

// An LF page read and written back with lf or auto keeps its bytes (blank
// lines aside); with cr it is one line, as it always was.
TEST(LineEndsTest, AnLfPageGoesBackAsItCame) {
  const std::string page = "<B>a</B>\n<I>b</I>\n";
  for (const LineEnds ends : {LineEnds::Lf, LineEnds::Auto}) {
    const LineEnds used = ResolveLineEnds(ends, page);
    EXPECT_EQ(SerializeDocument(NonBlank(SplitLines(page, ends)), used), page);
  }
  EXPECT_EQ(SerializeDocument(SplitLines(page, LineEnds::Cr), LineEnds::Cr), page + "\r\n");
}

}  // namespace
}  // namespace tarmelin
