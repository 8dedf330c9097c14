// A page cleaned as it is read against the same page read into a document,
// cleaned by RunSteps and written: the bytes must be the same for every page.
// Buffers as small as a byte put every stretch and buffer boundary
// everywhere (between CR and LF, inside a tag, on a 0x1A, inside an entry
// that a deletion forms anew), and several workers join their stretches.
#include "core/run/streaming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/steps/steps.h"
#include "core/text/errors.h"
#include "core/text/tags.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The document's way: the analysis, the steps, the document and its tail.
std::string ThroughTheDocument(const std::string& file, const std::vector<Step>& steps,
                               bool paragraphToBreak, LineEnds ends, LineEnds& used) {
  Document doc;
  TagInventory inventory(InventoryOrder::Sorted);
  std::string tail;
  used = AnalysePage(file, doc, inventory, ends, {}, &tail);
  RunSteps(doc, steps, paragraphToBreak, {}, &inventory);
  return SerializeDocument(doc, used) + tail;
}

std::string Streamed(const std::string& file, const std::vector<Step>& steps, bool paragraphToBreak,
                     LineEnds ends, const ScanBuffers& buffers, LineEnds& used) {
  std::string out;
  used = CleanPageStreamed(
      file, steps, paragraphToBreak, [&out](std::string_view bytes) { out += bytes; }, ends,
      buffers);
  return out;
}

struct Cleaning {
  std::vector<Step> steps;
  bool paragraphToBreak = false;
};

// Selections that delete nothing, a few entries, entries whose deletions
// form others anew, everything, and "</P>" turned into "<BR>".
const std::vector<Cleaning>& Cleanings() {
  static const std::vector<Cleaning> cleanings = {
      {{}, false},
      {{DeleteStep{{"<FONT*", "</FONT>"}}}, false},
      {{DeleteStep{{"<B>", "<<B>", "</B>"}}}, false},
      {{DeleteStep{{"*"}}}, false},
      {{DeleteStep{{"</P>", "<P>"}}}, true},
      {{DeleteStep{{"<NONE>"}}}, false},
      {{DeleteEntriesStep{{"</P>", "<B>", "<I X>"}, true}}, false},
  };
  return cleanings;
}

// A page from pieces that make lines, tags, halves of tags and line ends.
std::string RandomPage(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<B>", "</B>", "<FONT SIZE=2>", "</FONT>", "<font>", "<",  ">",    "/",
      "\r",  "\n",   "\r\n",          "\x1A",    " ",      "  ", "</P>", "<P>",
      "a",   "Bb",   "<I X>",         "<<B>B>",  "\t"};
  const std::size_t count = rng() % 60;
  std::string page;
  for (std::size_t i = 0; i < count; ++i) page += pieces[rng() % pieces.size()];
  return page;
}

std::string Repeated(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

std::vector<std::string> Pages() {
  std::vector<std::string> pages = {
      "",
      "<B>x</B>\r\n<i>y\r\n\r\n  \r\n<B>z",
      "<P>\r\r\n\n<BR>\n\r<B\nX>\r\n<p>\r",
      "<B>1\r\n<I>2\r\n<U>3\x1A<S>4\r\n<Q>",
      "<B><I\x1A>\r\n<U>",
      "\x1A<B>\r\n",
      "<B>\n<I>\n<U>\n<S>\r<Q>\n<B>",
      "<B>\n<I>\n\x1A\r<U>\r",
      "<B>\r\n</B>\n<FONT>\r",
      // lines longer than every small buffer; an occurrence formed anew
      "<FONT FACE=" + Repeated("a", 30) + ">" + Repeated(" ", 20) + "</FONT>\r\n<<B>B>x",
      Repeated("<B>", 40) + "\r\n" + Repeated("</P>", 10) + "\n" + Repeated(" ", 30) + "\r\n",
  };
  std::mt19937 rng(20261225);
  for (int i = 0; i < 120; ++i) pages.push_back(RandomPage(rng));
  return pages;
}

TEST(StreamingTest, GivesTheBytesOfTheDocumentForEveryPageAndBoundary) {
  TempDir dir;
  const std::string file = dir / "p.htm";
  const std::vector<std::string> pages = Pages();
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::string& bytes = pages[p];
    WriteBytes(file, bytes);
    // Every page through a few of the cleanings, the fixed ones through all.
    for (std::size_t c = 0; c < Cleanings().size(); ++c) {
      if (p >= 11 && c % 3 != p % 3) continue;
      const Cleaning& cleaning = Cleanings()[c];
      for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf, LineEnds::Auto}) {
        LineEnds wantEnds{};
        const std::string want =
            ThroughTheDocument(file, cleaning.steps, cleaning.paragraphToBreak, ends, wantEnds);
        for (const std::size_t size : {1, 2, 3, 7, 64, 1 << 20}) {
          for (const unsigned workers : {1u, 3u}) {
            LineEnds used{};
            const std::string got = Streamed(file, cleaning.steps, cleaning.paragraphToBreak, ends,
                                             {size, workers}, used);
            ASSERT_EQ(Escape(got), Escape(want))
                << "page " << Escape(bytes) << ", cleaning " << c << ", mode "
                << static_cast<int>(ends) << ", buffer " << size << ", workers " << workers;
            ASSERT_EQ(used, wantEnds);
          }
        }
      }
    }
  }
}

// Lines far longer than the buffer go through the deletion in pieces; what
// a deletion may still reach is held back (a "<" far behind, a chain of
// "<" that each deletion exposes), and a line left blank still goes.
TEST(StreamingTest, LinesLongerThanTheBufferGiveTheBytesOfTheDocument) {
  TempDir dir;
  const std::string file = dir / "long.htm";
  // Joined piece by piece: GCC 12 warns falsely on "<" + a long string.
  auto join = [](std::initializer_list<std::string_view> pieces) {
    std::string s;
    for (const std::string_view piece : pieces) s += piece;
    return s;
  };
  const std::string pages[] = {
      join({"<", Repeated("a", 300000), "<B>x</B>\r\nnext"}),
      join({Repeated("<", 100000), Repeated("B>", 100000), "end\r\n<B>"}),
      join({Repeated("<<B>", 50000), Repeated("</p>", 50000), "\r\n", Repeated("<I X>", 40000)}),
      join({Repeated("<FONT SIZE=2>word</FONT> ", 20000), "\n", Repeated("<font>", 30000), "\r"}),
      join({Repeated(" ", 200000), "<B>", Repeated("\t", 100000), "\r\n", Repeated(" ", 90000),
            "<B>.\r\n"}),
      // more distinct tags than a deletion takes in pieces
      [] {
        std::string line;
        for (int i = 0; i < 20000; ++i) line += "<T" + std::to_string(i * 7919 % 20000) + "> ";
        return line + "\r\n<T5>";
      }(),
  };
  for (const std::string& bytes : pages) {
    WriteBytes(file, bytes);
    for (std::size_t c = 0; c < Cleanings().size(); ++c) {
      const Cleaning& cleaning = Cleanings()[c];
      for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf}) {
        LineEnds wantEnds{};
        const std::string want =
            ThroughTheDocument(file, cleaning.steps, cleaning.paragraphToBreak, ends, wantEnds);
        for (const std::size_t size : {4096, 100000}) {
          LineEnds used{};
          const std::string got =
              Streamed(file, cleaning.steps, cleaning.paragraphToBreak, ends, {size, 2}, used);
          ASSERT_TRUE(got == want)
              << "page of " << bytes.size() << " bytes starting " << Escape(bytes.substr(0, 20))
              << ", cleaning " << c << ", buffer " << size << ": " << got.size() << " bytes, not "
              << want.size();
        }
      }
    }
  }
}

TEST(StreamingTest, TakesOnlyStepsThatGoLineByLine) {
  EXPECT_TRUE(StreamableSteps({}));
  const std::vector<Step> one = {DeleteStep{{"<B>"}}};
  EXPECT_TRUE(StreamableSteps(one));
  // A second step sees the tags the first left; the others do not delete.
  const std::vector<std::vector<Step>> no = {
      {DeleteStep{{"<B>"}}, EmptyPairsStep{}},
      {DeleteStep{{"<B>"}}, DeleteEntriesStep{{"<I>"}, false}},
      {EmptyPairsStep{}},
      {ReplaceStep{"a", "b"}},
      {FullTagStep{"<B>", "</B>", "<I>", "</I>"}},
      {ToUtf8Step{}, DeleteStep{{"<B>"}}},
  };
  EXPECT_TRUE(StreamableSteps(std::vector<Step>{ToUtf8Step{CodePage::Koi8R, true}}));
  EXPECT_TRUE(StreamableSteps(std::vector<Step>{FromUtf8Step{}}));
  for (const std::vector<Step>& steps : no) EXPECT_FALSE(StreamableSteps(steps));
}

// A conversion as it is read gives the document's bytes, declaration added
// or renamed, whatever line each stretch starts with; a page that cannot be
// converted fails with the document's error, its line counted across every
// stretch before it. Written with other line ends, only the bytes after
// each line change.
TEST(StreamingTest, ConvertsAsTheDocumentDoes) {
  const std::string cyr = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in windows-1251
  const std::string utf = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  const std::vector<std::string> pages = {
      "",
      "\r\n \r\n",
      "<html><head><meta charset=windows-1251></head>\r\n<p>" + cyr + " &#1040;\r\n",
      "<HEAD>\r\n<title>" + cyr + "</title>\r\n<head x>" + cyr + "\r\n",
      "\r\n\r\n<p>" + cyr + "\r\n\r\n<p>" + cyr + "\x1A\xC0\xC1\r\n",
      "<meta http-equiv=Content-Type content='text/html; charset=koi8-r'>\n<p>\xF0\xD2\n",
      "<p>" + utf + "\r\n<meta charset=\"UTF-8\">\r\n",
      "<p>" + Repeated(cyr, 20) + "<meta charset=cp1251>" + Repeated(cyr, 20) + "\r\n<p>x",
      "<p>a\r\n<p>b\r\n<p>c\x98" + cyr + "\r\n<p>d\x98\r\n",  // 0x98 is no letter in cp1251
      "<p>" + utf + "\r\n<p>\xE2\x9C\x93\r\n",                // a check mark: no cp1251 byte
      "<p>" + utf + "\r\n<p>\xD0\r\n",                        // a sequence cut short
      "<meta charset=latin2>\r\n",
  };
  const std::vector<Step> steps = {
      ToUtf8Step{},
      ToUtf8Step{std::nullopt, true},
      ToUtf8Step{CodePage::Windows1251, true},
      ToUtf8Step{CodePage::Koi8R, false},
      FromUtf8Step{CodePage::Windows1251},
  };
  TempDir dir;
  const std::string file = dir / "p.htm";
  for (const std::string& bytes : pages) {
    WriteBytes(file, bytes);
    for (std::size_t s = 0; s < steps.size(); ++s) {
      const std::vector<Step> one = {steps[s]};
      for (const LineEnds ends : {LineEnds::Cr, LineEnds::Lf}) {
        std::string want;
        std::string wantError;
        LineEnds used{};
        try {
          want = ThroughTheDocument(file, one, false, ends, used);
        } catch (const ConvertError& e) {
          wantError = e.what();
        }
        for (const std::size_t size : {1, 2, 5, 64, 1 << 20}) {
          for (const unsigned workers : {1u, 3u}) {
            SCOPED_TRACE("page " + Escape(bytes) + ", step " + std::to_string(s) + ", buffer " +
                         std::to_string(size) + ", workers " + std::to_string(workers));
            std::string got;
            std::string gotError;
            try {
              got = Streamed(file, one, false, ends, {size, workers}, used);
            } catch (const ConvertError& e) {
              gotError = e.what();
            }
            ASSERT_EQ(gotError, wantError);
            ASSERT_EQ(Escape(got), Escape(want));
          }
        }
        if (!wantError.empty()) continue;
        // Written with the other mode's line ends.
        const LineEnds other = used == LineEnds::Cr ? LineEnds::Lf : LineEnds::Cr;
        Document doc;
        TagInventory inventory(InventoryOrder::Sorted);
        std::string tail;
        AnalysePage(file, doc, inventory, ends, {}, &tail);
        RunSteps(doc, one, false, {}, &inventory);
        std::string got;
        StreamedPage(file, one, false, ends, {3, 2})
            .WriteTo([&got](std::string_view b) { got += b; }, other);
        EXPECT_EQ(Escape(got), Escape(SerializeDocument(doc, other) + tail));
      }
    }
  }
}

// A page that changes between the passes or while it is read is refused, and
// the output file it was going to replace stays as it was, no temporary
// file beside it.
TEST(StreamingTest, APageChangedWhileReadLeavesTheOutputAsItWas) {
  TempDir dir;
  const std::string page = dir / "p.htm";
  const std::string out = dir / "out.htm";
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += "<FONT>line " + std::to_string(i) + "</FONT>\r\n";
  const std::vector<Step> steps = {DeleteStep{{"<FONT>", "</FONT>"}}};
  for (const char* change : {"grows", "is replaced"}) {
    WriteBytes(page, bytes);
    WriteBytes(out, "old");
    bool changed = false;
    const ProduceBytes produce = [&](const BytesSink& sink) {
      CleanPageStreamed(page, steps, false,
                        [&](std::string_view piece) {
                          sink(piece);
                          if (changed) return;
                          changed = true;
                          if (std::string(change) == "grows") {
                            std::FILE* f = std::fopen(page.c_str(), "ab");
                            std::fputs("<B>\r\n", f);
                            std::fclose(f);
                          } else {
                            WriteBytes(dir / "new.htm", bytes);
                            std::filesystem::rename(dir / "new.htm", page);
                          }
                        },
                        LineEnds::Cr, {64, 2});
    };
    try {
      CommitAsMade(produce, out, {});
      ADD_FAILURE() << "the page " << change << ": no error";
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), page) << change;
    }
    EXPECT_EQ(ReadBytes(out), "old") << change;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.htm", "p.htm"})) << change;
  }
}

// Bytes changed through a shared memory map between the two readings, the
// size and the time of change put back: the second reading must not mix
// them into what the first reading chose its entries from.
TEST(StreamingTest, APageChangedThroughASharedMapBetweenTheReadingsFails) {
  TempDir dir;
  const std::string page = dir / "p.htm";
  const std::string out = dir / "out.htm";
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += "<FONT>line " + std::to_string(i) + "</FONT>\r\n";
  WriteBytes(page, bytes);
  WriteBytes(out, "old");
  const std::vector<Step> steps = {DeleteStep{{"<FONT>", "</FONT>"}}};
  struct stat before {};
  ASSERT_EQ(::stat(page.c_str(), &before), 0);
  const StreamedPage streamed(page, steps, false, LineEnds::Cr, {64, 2});
  {
    const int fd = ::open(page.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    // "<FONT>" of line 100 becomes "<BIG!>", a tag the first reading never saw.
    char* at = static_cast<char*>(map) + bytes.find("<FONT>line 100");
    std::memcpy(at, "<BIG!>", 6);
    ASSERT_EQ(::msync(map, bytes.size(), MS_SYNC), 0);
    ::munmap(map, bytes.size());
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }
  try {
    CommitAsMade([&](const BytesSink& sink) { streamed.WriteTo(sink, std::nullopt); }, out, {});
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), page);
    EXPECT_EQ(e.reason(), "changed while it was read");
  }
  EXPECT_EQ(ReadBytes(out), "old");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"out.htm", "p.htm"}));
}

TEST(StreamingTest, AMissingPageIsAnErrorNamingIt) {
  TempDir dir;
  const std::string page = dir / "missing.htm";
  try {
    CleanPageStreamed(
        page, {}, false, [](std::string_view) {}, LineEnds::Cr);
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), page);
  }
}

}  // namespace
}  // namespace tarmelin
