// The streamed scan of a page's tags: buffers as small as a byte put every
// stretch and buffer boundary everywhere (between CR and LF, inside a tag,
// on a 0x1A), and the result must be the one scan of the whole page by the
// reference: the same items in the same order, the same counts, the same
// mode.
#include "core/page/scanning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/text/errors.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

// The lf rule written out: a line ends at LF, 0x1A ends the text. (The CR
// before an LF, which goes with it, holds no tag either way.)
Lines SplitAtLf(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  Lines lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return lines;
}

// What one scan of the whole page gives, by the reference: the items in the
// order they were first met, and how often each was met.
struct Want {
  LineEnds ends;
  Lines items;
  std::map<std::string, std::uint64_t> counts;
};

Want Expected(const std::string& bytes, LineEnds ends) {
  Want want{ResolveLineEnds(ends, bytes), {}, {}};
  const Lines lines = want.ends == LineEnds::Lf ? SplitAtLf(bytes) : ref::SplitLines(bytes);
  for (const std::string& line : lines) {
    if (ref::IsBlank(line)) continue;
    ref::ScanLine(line, want.items, false);
    for (const std::string& tag : ref::FindTags(line))
      if (!ref::IsProtectedTag(tag)) ++want.counts[ref::Upper(tag)];
  }
  return want;
}

// The same from the core's reading of the whole page, which the other tests
// hold against the reference: for pages too big for the reference's pace.
Want WholePage(const std::string& bytes, LineEnds ends) {
  Want want{ResolveLineEnds(ends, bytes), {}, {}};
  TagInventory inventory(InventoryOrder::Insertion);
  for (const std::string& line : SplitLines(bytes, want.ends))
    if (!IsBlank(line)) ScanLine(line, inventory);
  want.items = inventory.Items();
  for (std::size_t i = 0; i < inventory.Count(); ++i)
    want.counts[want.items[i]] = inventory.Occurrences(i);
  return want;
}

std::string Differences(const TagInventory& got, LineEnds used, const Want& want) {
  if (used != want.ends)
    return "mode " + std::to_string(static_cast<int>(used)) + ", want " +
           std::to_string(static_cast<int>(want.ends));
  if (got.Items() != want.items)
    return "items " + testing::EscapeList(got.Items()) + ", want " +
           testing::EscapeList(want.items);
  for (std::size_t i = 0; i < got.Count(); ++i) {
    const std::string item(got.At(i));
    if (got.Occurrences(i) != want.counts.at(item))
      return item + " met " + std::to_string(got.Occurrences(i)) + " times, want " +
             std::to_string(want.counts.at(item));
  }
  return {};
}

std::string Repeated(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> p = {
        "",
        // CR LF split between buffers, blank lines, a last line without end
        "<B>x</B>\r\n<i>y\r\n\r\n  \r\n<B>z",
        // lone CRs and LFs; a tag with an LF inside is one tag by CR only
        "<P>\r\r\n\n<BR>\n\r<B\nX>\r\n<p>",
        // 0x1A in a later stretch, and inside a tag
        "<B>1\r\n<I>2\r\n<U>3\x1A<S>4\r\n<Q>",
        "<B><I\x1A>\r\n<U>",
        "\x1A<B>",
        // auto: LF first, a CR later; a CR only after 0x1A; no line end in
        // the first bytes, then LF
        "<B>\n<I>\n<U>\n<S>\r<Q>\n<B>",
        "<B>\n<I>\n\x1A\r<U>\r",
        "<B><I><U><S><Q><B><I>\n<P>\n",
        // lines longer than a buffer: a long tag, a ">" that stops the line,
        // a "<" inside a tag, a tag left open at the end of its line
        "<B>" + Repeated("x", 40) + "<FONT FACE=" + Repeated("a", 30) + ">" + Repeated(" ", 20) +
            "</FONT>\r\n<I>",
        "a > <B>" + Repeated(" ", 20) + "<I>\r\n1 < 2 " + Repeated(" ", 20) + "<I>\r\n<B" +
            Repeated("z", 30) + "\r\n<U>",
        // protected tags and case
        "<html><Body><b>x</B><a href=1><img>\r\n<B><META x>\n<Abbr>",
    };
    // Many lines, tags met again in later stretches.
    std::string many;
    for (int i = 0; i < 60; ++i) {
      many += "<T" + std::to_string(i * 7 % 13) + "><b>" + std::string(i % 5, ' ');
      many += i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
    }
    p.push_back(many);
    return p;
  }();
  return pages;
}

TEST(ScanningTest, EveryBoundaryGivesTheScanOfTheWholePage) {
  TempDir dir;
  const std::string file = dir / "p.htm";
  for (const std::string& bytes : Pages()) {
    WriteBytes(file, bytes);
    for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf, LineEnds::Auto}) {
      const Want want = Expected(bytes, ends);
      for (const std::size_t size : {1, 2, 3, 4, 5, 7, 8, 13, 64, 1 << 20}) {
        for (const unsigned workers : {1u, 2u, 3u, 7u}) {
          TagInventory got(InventoryOrder::Insertion);
          const LineEnds used = ScanPageFile(file, got, ends, {size, workers});
          EXPECT_EQ(Differences(got, used, want), "")
              << "file " << Escape(bytes) << ", mode " << static_cast<int>(ends) << ", buffer "
              << size << ", workers " << workers;
        }
        // A stream hands over a few bytes at a time, fewer than asked for.
        std::size_t at = 0, piece = 0;
        const ReadSome read = [&](char* buffer, std::size_t room) {
          const std::size_t n = std::min({room, bytes.size() - at, 1 + piece++ % 5});
          std::copy_n(bytes.data() + at, n, buffer);
          at += n;
          return n;
        };
        TagInventory got(InventoryOrder::Insertion);
        const LineEnds used = ScanStream(read, got, ends, {size, 1});
        EXPECT_EQ(Differences(got, used, want), "")
            << "stream " << Escape(bytes) << ", mode " << static_cast<int>(ends) << ", buffer "
            << size;
      }
    }
  }
}

// The first 64 KiB of a file settle auto only when they hold a CR; a guess
// from them is checked against the rest of the text.
TEST(ScanningTest, AutoSettlesOnTheWholeText) {
  TempDir dir;
  const std::string file = dir / "p.htm";
  const std::string lfLines = Repeated("<P>line\n", 20000);  // 160 000 bytes
  const std::string oneLine = Repeated("<B>", 40000);
  const std::vector<std::string> pages = {
      lfLines + "<I>\r<U>\n",                   // a CR after the first bytes: read by CR
      lfLines + "\x1A\r",                       // the CR is past the text: by LF
      oneLine + "\n<I>\n",                      // the first line end, an LF, comes late
      oneLine + "\r\n<I>\n",                    // and a CR
      lfLines + Repeated("x", 3 << 20) + "\r",  // a CR stretches further on
  };
  for (const std::string& bytes : pages) {
    WriteBytes(file, bytes);
    const Want want = WholePage(bytes, LineEnds::Auto);
    for (const ScanBuffers buffers : {ScanBuffers{}, ScanBuffers{4096, 4}}) {
      TagInventory got(InventoryOrder::Insertion);
      const LineEnds used = ScanPageFile(file, got, LineEnds::Auto, buffers);
      EXPECT_EQ(Differences(got, used, want), "")
          << bytes.size() << " bytes, buffer " << buffers.bytes;
    }
  }
}

// A tag longer than a buffer or many: its bytes are read again from the
// file once its ">" comes, or never when none comes on its line.
TEST(ScanningTest, TagsLongerThanTheBuffers) {
  TempDir dir;
  const std::string file = dir / "p.htm";
  const std::string x = Repeated("x", 300000);
  const std::vector<std::string> pages = {
      "<B" + x + "y>\r\n<I>" + x + "<b" + x + "Y>",  // closed, twice
      "1 < 2 " + x + "\r\n<I>",                      // open to the end of its line
      "<B" + x + "\r\n" + x + ">\r\n<U>",            // its ">" on the next line
      "<B <" + x + "> " + x + " > <S>\r\n<I" + x,    // a "<" inside; a ">" that stops
      "<P" + x + "\x1A" + x + ">",                   // 0x1A inside
  };
  for (const std::string& bytes : pages) {
    WriteBytes(file, bytes);
    const Want want = WholePage(bytes, LineEnds::Cr);
    for (const ScanBuffers buffers : {ScanBuffers{}, ScanBuffers{4096, 3}}) {
      TagInventory got(InventoryOrder::Insertion);
      const LineEnds used = ScanPageFile(file, got, LineEnds::Cr, buffers);
      EXPECT_EQ(Differences(got, used, want), "")
          << Escape(bytes.substr(0, 8)) << ", buffer " << buffers.bytes;
    }
    std::size_t at = 0;
    const ReadSome read = [&](char* buffer, std::size_t room) {
      const std::size_t n = std::min(room, bytes.size() - at);
      std::copy_n(bytes.data() + at, n, buffer);
      at += n;
      return n;
    };
    TagInventory got(InventoryOrder::Insertion);
    EXPECT_EQ(Differences(got, ScanStream(read, got, LineEnds::Cr, {4096, 1}), want), "")
        << "stream " << Escape(bytes.substr(0, 8));
  }
}

TEST(ScanningTest, AddsToTheInventoryOrLeavesItAsItWas) {
  TempDir dir;
  WriteBytes(dir / "p.htm", "<B><I>\r\n<b>");
  TagInventory inventory(InventoryOrder::Sorted);
  inventory.Add("<U>");
  inventory.Add("<B>");
  EXPECT_EQ(ScanPageFile(dir / "p.htm", inventory, LineEnds::Cr), LineEnds::Cr);
  EXPECT_EQ(inventory.Items(), (Lines{"<B>", "<I>", "<U>"}));
  EXPECT_EQ(inventory.Occurrences(0), 3u);

  ::mkdir((dir / "folder").c_str(), 0700);
  ::mkfifo((dir / "fifo").c_str(), 0600);
  for (const std::string& name : {dir / "missing.htm", dir / "folder", dir / "fifo"}) {
    try {
      ScanPageFile(name, inventory, LineEnds::Cr);
      ADD_FAILURE() << name << " was read";
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), name);
      EXPECT_FALSE(e.reason().empty());
    }
  }
  EXPECT_EQ(inventory.Items(), (Lines{"<B>", "<I>", "<U>"}));

  // A stream that fails half-way adds nothing either.
  int calls = 0;
  const ReadSome failing = [&](char* buffer, std::size_t) -> std::size_t {
    if (++calls > 1) throw IoError("standard input", "read error");
    std::copy_n("<Q>\r\n<R", 7, buffer);
    return 7;
  };
  EXPECT_THROW(ScanStream(failing, inventory, LineEnds::Auto, {8, 1}), IoError);
  EXPECT_EQ(inventory.Items(), (Lines{"<B>", "<I>", "<U>"}));
}

}  // namespace
}  // namespace tarmelin
