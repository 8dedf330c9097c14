// Hostile pages through the analysis and through the real tarmelin-cli:
// empty files, NUL bytes, an end-of-text byte first, nothing but line ends,
// binary data, a 200 MB line, a million tags on one line, FIFOs, devices and
// folders named as the page, and names with spaces, dashes, Cyrillic bytes
// or a line break. Each gives its answer and exit code (0 done, 1 a page
// could not be read or written, with the file named, 2 bad usage) and
// nothing hangs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli/escape.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/text/errors.h"
#include "core/text/tags.h"
#include "reference/reference.h"
#include "reliability_support.h"

namespace tarmelin::reliability {
namespace {

using Names = std::vector<std::string>;
using Args = std::vector<std::string>;
using namespace std::string_literals;

const std::string kCli = TARMELIN_CLI;

CliRun Cli(const TempDir& dir, const Args& args) { return RunCli(kCli, dir.path(), args); }

// What `tags` prints for these entries.
// The listing: each entry escaped, the lines in byte order as printed.
std::string TagsOutput(const std::vector<std::string>& entries) {
  std::vector<std::string> lines;
  for (const std::string& e : entries) lines.push_back(cli::EscapeEntry(e));
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

using tarmelin::testing::RandomBytes;

// --- small hostile pages: the analysis and every command agree with the rules

struct Hostile {
  const char* what;
  std::string bytes;
};

std::vector<Hostile> SmallHostilePages() {
  const std::size_t chunk = 1 << 20;
  return {
      {"an empty file", ""},
      {"NUL bytes", "<B>\0x</B>\r\n\0\0\r\n<\0>\r\n"s},
      {"0x1A first", "\x1A<B>bold</B>\r\n<I>never read</I>\r\n"},
      {"0x1A inside a tag", "<P>a</P>\r\n<FO\x1AO>\r\n"},
      {"only CRs", std::string(10000, '\r')},
      {"only LFs", std::string(10000, '\n')},
      {"only blank lines", "\r\n \t\r\n\x01\x02\r\n\x1F\r\n   "},
      {"LF line ends", "<P>one</P>\n<P>two</P>\n"},
      {"binary", RandomBytes(256 << 10, 1)},
      {"binary made of markup", RandomBytes(256 << 10, 2, "<>/ \r\nabPB\0\xFF"s)},
      {"a CR LF split between two reads", std::string(chunk - 1, 'x') + "\r\n<B>b</B>\r\n"},
      {"lines longer than a read",
       "<B>" + std::string(3 * chunk, 'y') + "</B>\r\n<I>" + std::string(chunk + 7, 'z') + "<U>"},
  };
}

TEST(HostilePages, AnalysisReadsWhatTheRulesSay) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  for (const Hostile& h : SmallHostilePages()) {
    WriteBytes(page, h.bytes);
    ref::Document want;
    std::vector<std::string> wantItems;
    ref::AnalyseBytes(h.bytes, want, wantItems);
    Document doc;
    TagInventory inventory;
    AnalysePage(page, doc, inventory);
    EXPECT_TRUE(doc == want) << h.what << ": " << doc.size() << " lines, want " << want.size();
    EXPECT_EQ(inventory.Items(), wantItems) << h.what;
  }
}

TEST(HostilePages, CliListsCleansAndSavesThemWithExitZero) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  for (const Hostile& h : SmallHostilePages()) {
    ref::Document want;
    std::vector<std::string> wantItems;
    ref::AnalyseBytes(h.bytes, want, wantItems);
    WriteBytes(page, h.bytes);

    const CliRun tags = Cli(dir, {"tags", "--eol", "cr", page});
    EXPECT_EQ(tags.code(), 0) << h.what << ": " << tags.err;
    EXPECT_TRUE(tags.out == TagsOutput(wantItems)) << h.what << ": " << Escape(tags.out);
    EXPECT_EQ(tags.err, "") << h.what;

    // The text ends at the first 0x1A; what follows comes out after the
    // cleaned text as it was.
    const std::size_t end = h.bytes.find('\x1A');
    const std::string cleaned =
        ref::Serialize(want) + (end == std::string::npos ? "" : h.bytes.substr(end));
    const CliRun clean = Cli(dir, {"clean", "--eol", "cr", page});
    EXPECT_EQ(clean.code(), 0) << h.what << ": " << clean.err;
    EXPECT_TRUE(clean.out == cleaned) << h.what << ": " << Escape(clean.out);

    // Saved, the page holds what was read and its tail; the backup, the page
    // as it was. A page that already holds exactly that is not written at all.
    const CliRun save = Cli(dir, {"clean", "--eol", "cr", "--save", page});
    EXPECT_EQ(save.code(), 0) << h.what << ": " << save.err;
    EXPECT_TRUE(ReadBytes(page) == cleaned) << h.what;
    if (h.bytes == cleaned) {
      EXPECT_EQ(dir.Names(), Names{"page.htm"}) << h.what;
      continue;
    }
    EXPECT_TRUE(ReadBytes(page + "_bak") == h.bytes) << h.what;
    EXPECT_EQ(dir.Names(), (Names{"page.htm", "page.htm_bak"})) << h.what;
    fs::remove(page + "_bak");
  }
}

// --- big ones, made here and now --------------------------------------------------

// Writes `count` copies of `piece` (then `tail`) without holding the file in
// memory.
void WriteRepeated(const std::string& path, const std::string& piece, std::size_t count,
                   const std::string& tail = "") {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  const std::size_t perBlock = std::max<std::size_t>(1, (1 << 20) / piece.size());
  for (std::size_t i = 0; i < perBlock; ++i) block += piece;
  std::size_t left = count;
  while (left >= perBlock) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    left -= perBlock;
  }
  for (; left > 0; --left) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  out << tail;
  ASSERT_TRUE(out.good());
}

TEST(HostilePages, A200MegabyteLineWithoutATag) {
  TempDir dir;
  const std::string page = dir / "long.htm";
  const std::size_t size = 200u << 20;
  WriteRepeated(page, std::string(4096, 'a'), size / 4096);

  {
    Document doc;
    TagInventory inventory;
    AnalysePage(page, doc, inventory);
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0].size(), size);
    EXPECT_EQ(doc[0].find_first_not_of('a'), std::string::npos);
    EXPECT_TRUE(inventory.Empty());
  }

  const CliRun tags = Cli(dir, {"tags", page});
  EXPECT_EQ(tags.code(), 0) << tags.err;
  EXPECT_EQ(tags.out, "");

  const std::string out = dir / "out.htm";
  const CliRun clean = Cli(dir, {"clean", "-o", out, page});
  EXPECT_EQ(clean.code(), 0) << clean.err;
  EXPECT_EQ(fs::file_size(out), size + 2);
  const std::string written = ReadBytes(out);
  EXPECT_EQ(written.find_first_not_of('a'), size);
  EXPECT_EQ(written.substr(size), "\r\n");
}

TEST(HostilePages, AMillionTagsOnOneLine) {
  TempDir dir;
  const std::string same = dir / "same.htm";
  WriteRepeated(same, "<b>", 1000000, "\r\n");

  const CliRun counts = Cli(dir, {"tags", "--counts", same});
  EXPECT_EQ(counts.code(), 0) << counts.err;
  EXPECT_EQ(counts.out, "1000000\t<B>\n");

  // Deleting them leaves a blank line, which goes.
  const CliRun clean = Cli(dir, {"clean", "--delete", "<B>", same});
  EXPECT_EQ(clean.code(), 0) << clean.err;
  EXPECT_EQ(clean.out, "");

  // A million different ones: the page is big enough to be read on several
  // threads, yet all of it is one line.
  const std::string distinct = dir / "distinct.htm";
  {
    std::string line;
    line.reserve(10 * 1000000);
    char tag[16];
    for (int i = 0; i < 1000000; ++i) {
      std::snprintf(tag, sizeof tag, "<T%06d>", static_cast<int>((i * 7919LL) % 1000000));
      line += tag;
    }
    WriteBytes(distinct, line);
  }
  Document doc;
  TagInventory inventory;
  AnalysePage(distinct, doc, inventory);
  ASSERT_EQ(doc.size(), 1u);
  ASSERT_EQ(inventory.Count(), 1000000u);
  EXPECT_EQ(inventory.At(0), "<T000000>");
  EXPECT_EQ(inventory.At(999999), "<T999999>");

  const CliRun tags = Cli(dir, {"tags", distinct});
  EXPECT_EQ(tags.code(), 0) << tags.err;
  EXPECT_EQ(std::count(tags.out.begin(), tags.out.end(), '\n'), 1000000);
  EXPECT_EQ(tags.out.substr(0, 20), "<T000000>\n<T000001>\n");
}

// --- what is no page at all ------------------------------------------------------

// Names that are no regular file: refused at once, never read forever.
std::vector<std::string> NoPages(const TempDir& dir) {
  const std::string fifo = dir / "fifo.htm";
  if (!Exists(fifo)) {
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  }
  const std::string folder = dir / "folder.htm";
  if (!Exists(folder)) fs::create_directory(folder);
  std::vector<std::string> names = {fifo, folder};
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/tty"})
    if (Exists(device)) names.push_back(device);
  return names;
}

TEST(HostilePages, AnalysisRefusesFifosDevicesAndFoldersAtOnce) {
  TempDir dir;
  for (const std::string& name : NoPages(dir)) {
    std::string report;
    const Ending end = InChild(
        [&](int out) {
          Document doc = {"left"};
          TagInventory inventory;
          try {
            AnalysePage(name, doc, inventory);
            Report(out, "read without an error");
            return 1;
          } catch (const IoError& e) {
            if (e.file() != name) Report(out, std::string("the error names ") + e.what());
            if (!doc.empty()) Report(out, "the document was not emptied");
            return e.file() == name && doc.empty() ? 0 : 1;
          }
        },
        report, std::chrono::seconds(20));
    EXPECT_FALSE(end.hung) << name << ": the analysis hung";
    EXPECT_TRUE(end.exited && end.code == 0) << name << ": " << report;
  }
}

TEST(HostilePages, CliRefusesFifosDevicesAndFoldersWithExitOne) {
  TempDir dir;
  for (const std::string& name : NoPages(dir)) {
    for (const Args& args :
         {Args{"tags", name}, Args{"clean", name}, Args{"clean", "--save", name}}) {
      const CliRun run = RunCli(kCli, dir.path(), args, {}, std::chrono::seconds(20));
      EXPECT_FALSE(run.end.hung) << name << ": " << args[0] << " hung";
      EXPECT_EQ(run.code(), 1) << name << ": " << run.err;
      EXPECT_NE(run.err.find(name), std::string::npos) << name << ": " << Escape(run.err);
      EXPECT_EQ(run.out, "") << name;
    }
  }
  // Nothing was made beside them, and the FIFO is still a FIFO.
  EXPECT_EQ(dir.Names(), (Names{"fifo.htm", "folder.htm"}));
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "fifo.htm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_empty(dir / "folder.htm"));
  EXPECT_FALSE(Exists("/dev/null_bak"));
}

// --- names that are hard to pass on -----------------------------------------------

TEST(HostilePages, NamesWithSpacesDashesCyrillicBytesAndLineBreaks) {
  const std::string bytes = "<b>x</b>\r\n\r\n<FONT SIZE=2>y</FONT>\r\n";
  const std::string cleaned = "<b>x</b>\r\ny\r\n";
  const std::vector<std::string> names = {
      "a page.htm",
      " spaced .htm ",
      "-dash.htm",
      "--save",
      "\xD1\x81\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x86\xD0\xB0.htm",  // UTF-8
      "\xF1\xF2\xF0\xE0\xED\xE8\xF6\xE0.htm",  // windows-1251, not UTF-8
      "line\nbreak.htm",
      "tab\there.htm",
      "star*and?query.htm",
  };
  for (const std::string& name : names) {
    TempDir dir;
    WriteBytes(dir / name, bytes);
    for (const std::string& given : {name, dir / name}) {
      const CliRun tags = Cli(dir, {"tags", "--", given});
      EXPECT_EQ(tags.code(), 0) << Escape(given) << ": " << tags.err;
      EXPECT_EQ(tags.out, "</B>\n</FONT>\n<B>\n<FONT SIZE=2>\n") << Escape(given);

      const CliRun missing = Cli(dir, {"tags", "--", given + "x"});
      EXPECT_EQ(missing.code(), 1) << Escape(given);
      // named with its control bytes escaped, on one line
      EXPECT_NE(missing.err.find(cli::EscapeEntry(given + "x")), std::string::npos)
          << Escape(missing.err);
      EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << Escape(missing.err);
    }
    const CliRun save =
        Cli(dir, {"clean", "--delete", "<FONT*", "--delete", "</FONT>", "--save", "--", name});
    EXPECT_EQ(save.code(), 0) << Escape(name) << ": " << save.err;
    EXPECT_EQ(ReadBytes(dir / name), cleaned) << Escape(name);
    EXPECT_EQ(ReadBytes(dir / (name + "_bak")), bytes) << Escape(name);
    EXPECT_EQ(dir.Names(), (Names{name, name + "_bak"})) << Escape(name);
  }
}

TEST(HostilePages, ANameCannotAddLinesToTheDiffsHeaders) {
  // Printed raw, this name gave the diff more pairs of headers, naming
  // victim.htm, a file the diff was never about; patch must leave it alone.
  if (std::system("command -v patch >/dev/null 2>&1") != 0) GTEST_SKIP() << "no patch here";
  TempDir dir;
  const std::string bytes = "<B>a</B>\r\n";
  const std::string name = "x.htm\n--- victim.htm\n+++ victim.htm";
  WriteBytes(dir / name, bytes);
  WriteBytes(dir / "victim.htm", bytes);
  const CliRun diff = Cli(dir, {"clean", "--delete", "<B>", "--diff", "--", name});
  ASSERT_EQ(diff.code(), 0) << diff.err;
  EXPECT_EQ(diff.out.substr(0, diff.out.find("@@")),
            "--- " + cli::EscapeEntry(name) + "\n+++ " + cli::EscapeEntry(name) + " (cleaned)\n");
  WriteBytes(dir / "change.diff", diff.out);
  const std::string command =
      "cd '" + dir.path() + "' && patch -p0 -f -s < change.diff >/dev/null 2>&1";
  EXPECT_NE(std::system(command.c_str()), -1);
  EXPECT_EQ(ReadBytes(dir / "victim.htm"), bytes);
  EXPECT_EQ(ReadBytes(dir / name), bytes);
}

TEST(HostilePages, ANameLikeAnOptionWithoutDoubleDashIsBadUsage) {
  TempDir dir;
  const std::string bytes = "<B>x</B>\r\n";
  WriteBytes(dir / "-dash.htm", bytes);
  for (const Args& args : {Args{"tags", "-dash.htm"}, Args{"clean", "--save", "-dash.htm"}}) {
    const CliRun run = Cli(dir, args);
    EXPECT_EQ(run.code(), 2) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadBytes(dir / "-dash.htm"), bytes);
  EXPECT_EQ(dir.Names(), Names{"-dash.htm"});
}

}  // namespace
}  // namespace tarmelin::reliability
