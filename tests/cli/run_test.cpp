// The real tarmelin-cli run as a separate process on real files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"
#include "core/document.h"
#include "core/tags.h"
#include "core/text.h"

extern char** environ;

namespace tarmelin::cli {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Args = std::vector<std::string>;
using namespace std::string_literals;

const std::string kExample = TARMELIN_EXAMPLES "/old-page.htm";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the program in `dir` with its output caught in files there.
Outcome RunCli(const TempDir& dir, const Args& args) {
  const std::string outPath = dir / ".stdout";
  const std::string errPath = dir / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::vector<char*> argv;
  std::string program = TARMELIN_CLI;
  argv.push_back(program.data());
  Args copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadBytes(outPath);
  run.err = ReadBytes(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

std::vector<std::string> OutputLines(const std::string& text, char end) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(end, from)) != std::string::npos; from = at + 1) {
    lines.push_back(text.substr(from, at - from));
  }
  EXPECT_EQ(from, text.size()) << "the last entry has no terminator";
  return lines;
}

TEST(TarmelinCli, ListsTheTagsOfTheExamplePage) {
  TempDir dir;
  const Outcome run = RunCli(dir, {"tags", kExample});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // clang-format off
  const std::vector<std::string> expected = {
      "</B>", "</CENTER>", "</FONT>", "</I>", "</P>", "</SPAN>", "</TABLE>", "</TD>", "</TR>",
      "</UL>", "<B>", "<CENTER>", "<FONT FACE=\"ARIAL\" SIZE=2>", "<FONT SIZE=1 COLOR=GRAY>",
      "<FONT SIZE=2>", "<HR>", "<I>", "<LI>", "<P>", "<SPAN CLASS=X>",
      "<TABLE BORDER=1 CELLPADDING=4>", "<TD>", "<TR>", "<UL>"};
  // clang-format on
  EXPECT_EQ(OutputLines(run.out, '\n'), expected);
}

TEST(TarmelinCli, WritesEntriesRawAfterDashZ) {
  TempDir dir;
  WriteBytes(dir / "p.htm", "<p\nclass=x>\\<b>\r\n<td\tid=\xf2\xe5\xf1\xf2>");
  const Outcome plain = RunCli(dir, {"tags", "p.htm"});
  EXPECT_EQ(plain.out, "<B>\n<P\\nCLASS=X>\n<TD\\tID=\xf2\xe5\xf1\xf2>\n");
  const Outcome raw = RunCli(dir, {"tags", "-z", "--counts", "p.htm"});
  EXPECT_EQ(raw.code, 0);
  EXPECT_EQ(raw.out, "1\t<B>\0"s + "1\t<P\nCLASS=X>\0"s + "1\t<TD\tID=\xf2\xe5\xf1\xf2>\0"s);
}

TEST(TarmelinCli, DeletesTheFontTagsOfTheExamplePage) {
  TempDir dir;
  const Outcome run = RunCli(dir, {"clean", "--delete", "<FONT*", "--delete", "</FONT>", kExample});
  ASSERT_EQ(run.code, 0) << run.err;

  // Every line ends in CR LF; no FONT is left, every other tag is.
  const std::string original = ReadBytes(kExample);
  ASSERT_EQ(run.out.substr(run.out.size() - 2), "\r\n");
  const Document cleaned = SplitLines(run.out);
  for (const std::string& line : cleaned) {
    EXPECT_EQ(FindFolded(line, "FONT"), std::string::npos) << line;
    EXPECT_FALSE(IsBlank(line));
  }
  TagInventory before(InventoryOrder::Sorted);
  TagInventory after(InventoryOrder::Sorted);
  for (const std::string& line : SplitLines(original)) ScanLine(line, before);
  for (const std::string& line : cleaned) ScanLine(line, after);
  std::vector<std::string> kept;
  for (const std::string& item : before.Items()) {
    if (item.find("FONT") == std::string::npos) kept.push_back(item);
  }
  EXPECT_EQ(after.Items(), kept);
  // Cyrillic text passes through byte for byte.
  EXPECT_NE(run.out.find("<B>\xca\xf0\xf3\xe6\xee\xea"), std::string::npos);
  // The page itself is left alone.
  EXPECT_EQ(ReadBytes(kExample), original);
}

TEST(TarmelinCli, SaveKeepsTheFirstBackup) {
  TempDir dir;
  const std::string page = "<B>x</B>\r\n\r\n<I>y</I>\r\n";
  WriteBytes(dir / "page.htm", page);
  Outcome run = RunCli(dir, {"clean", "--save", "--delete", "<B>", "page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "page.htm"), "x</B>\r\n<I>y</I>\r\n");
  EXPECT_EQ(ReadBytes(dir / "page.htm_bak"), page);

  run = RunCli(dir, {"clean", "--save", "--delete", "</?>", "page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "page.htm"), "x\r\n<I>y\r\n");
  EXPECT_EQ(ReadBytes(dir / "page.htm_bak"), page);
  EXPECT_EQ(dir.Names(), (Args{"page.htm", "page.htm_bak"}));
}

TEST(TarmelinCli, WritesToTheOutputFileOnly) {
  TempDir dir;
  WriteBytes(dir / "page.htm", "<P>a</P>\r\n");
  const Outcome run =
      RunCli(dir, {"clean", "--br", "--delete", "</p>", "-o", "out.htm", "page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "<P>a<BR>\r\n");
  EXPECT_EQ(ReadBytes(dir / "page.htm"), "<P>a</P>\r\n");
  EXPECT_EQ(dir.Names(), (Args{"out.htm", "page.htm"}));
}

TEST(TarmelinCli, AMissingPageFailsWhileTheOtherIsStillSaved) {
  TempDir dir;
  WriteBytes(dir / "good.htm", "<B></B>a\r\n");
  const Outcome run = RunCli(dir, {"clean", "--save", "--empty-pairs", "missing.htm", "good.htm"});
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("missing.htm: No such file or directory"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("good.htm: 1 empty pairs removed\n"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(dir / "good.htm"), "a\r\n");
  EXPECT_EQ(dir.Names(), (Args{"good.htm", "good.htm_bak"}));
}

TEST(TarmelinCli, TakesAPageNamedLikeAnOptionAfterTheDoubleDash) {
  TempDir dir;
  WriteBytes(dir / "-x", "<S>1</S>\r\n");
  WriteBytes(dir / "\xf1\xf2\xf0 \n.htm", "<U>2</U>\r\n");
  const Outcome bad = RunCli(dir, {"tags", "-x"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.out, "");
  const Outcome run = RunCli(dir, {"tags", "--", "-x", "\xf1\xf2\xf0 \n.htm"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "</S>\n</U>\n<S>\n<U>\n");
  const Outcome save = RunCli(dir, {"clean", "--save", "--delete", "<S>", "--", "-x"});
  EXPECT_EQ(save.code, 0) << save.err;
  EXPECT_EQ(ReadBytes(dir / "-x"), "1</S>\r\n");
  EXPECT_TRUE(Exists(dir / "-x_bak"));
}

}  // namespace
}  // namespace tarmelin::cli
