// The real tarmelin-cli run as a separate process on real files.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/document.h"
#include "core/reading.h"
#include "core/tags.h"
#include "core/text.h"
#include "support/files.h"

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
const std::string kExampleRecipe = TARMELIN_EXAMPLES "/cleanup.recipe";
const std::string kSite = TARMELIN_TEST_DATA "/cli/site";
const std::string kSiteCleaned = TARMELIN_TEST_DATA "/cli/site-cleaned";
const std::string kSiteRecipe = TARMELIN_TEST_DATA "/cli/site.recipe";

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
  const Outcome run =
      RunCli(dir, {"clean", "--save", "-v", "--empty-pairs", "missing.htm", "good.htm"});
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

TEST(TarmelinCli, ReplaysARecipeOverAFolderOfPages) {
  TempDir dir;
  TempDir byHand;
  const Args pages = {"index.htm", "news.htm", "plain.htm"};
  for (const TempDir* d : {&dir, &byHand}) {
    std::filesystem::create_directory(*d / "site");
    for (const std::string& page : pages) {
      std::filesystem::copy_file(kSite + "/" + page, *d / ("site/" + page));
    }
  }
  Args args = {"clean", "--recipe", kSiteRecipe, "--save", "-j", "2"};
  for (const std::string& page : pages) args.push_back("site/" + page);
  const Outcome run = RunCli(dir, args);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const std::string& page : pages) {
    const std::string cleaned = ReadBytes(kSiteCleaned + "/" + page);
    EXPECT_EQ(ReadBytes(dir / ("site/" + page)), cleaned) << page;
    // a page the recipe leaves as it is gets no backup: it was not saved
    if (cleaned == ReadBytes(kSite + "/" + page)) {
      EXPECT_FALSE(Exists(dir / ("site/" + page + "_bak"))) << page;
    } else {
      EXPECT_EQ(ReadBytes(dir / ("site/" + page + "_bak")), ReadBytes(kSite + "/" + page)) << page;
    }
  }

  // the same steps given on the command line do the same
  Args options = {"clean",     "--br", "--delete",      "<FONT*",    "--delete", "</FONT>",
                  "--delete",  "</P>", "--empty-pairs", "--replace", "<b>",      "<strong>",
                  "--replace", "</b>", "</strong>",     "--save"};
  for (const std::string& page : pages) options.push_back("site/" + page);
  const Outcome direct = RunCli(byHand, options);
  ASSERT_EQ(direct.code, 0) << direct.err;
  for (const std::string& page : pages) {
    EXPECT_EQ(ReadBytes(byHand / ("site/" + page)), ReadBytes(dir / ("site/" + page))) << page;
  }
}

TEST(TarmelinCli, TheExampleRecipeCleansTheExamplePage) {
  TempDir dir;
  const Outcome recipe = RunCli(dir, {"clean", "--recipe", kExampleRecipe, kExample});
  ASSERT_EQ(recipe.code, 0) << recipe.err;
  const Outcome direct =
      RunCli(dir, {"clean", "--empty-pairs", "--delete", "<FONT*", "--delete", "</FONT>",
                   "--delete", "<SPAN*", "--delete", "</SPAN>", "--empty-pairs", "--replace", "<b>",
                   "<strong>", "--replace", "</b>", "</strong>", kExample});
  ASSERT_EQ(direct.code, 0) << direct.err;
  EXPECT_EQ(recipe.out, direct.out);
  EXPECT_EQ(recipe.err, direct.err);
  EXPECT_EQ(recipe.out.find("FONT"), std::string::npos);

  // the diff shows the same change, and nothing is written
  const Outcome diff = RunCli(dir, {"clean", "--recipe", kExampleRecipe, "--diff", kExample});
  ASSERT_EQ(diff.code, 0) << diff.err;
  EXPECT_EQ(diff.out.rfind("--- " + kExample + "\n+++ " + kExample + " (cleaned)\n@@ -", 0), 0u)
      << diff.out;
  EXPECT_EQ(dir.Names(), Args{});
}

// Stderr of the program: a terminal (the slave side of a new pseudo-terminal)
// or a plain file.
struct Stderr {
  int master = -1;
  std::string path;
};

// Starts the program in `dir` with stdout to a file and stderr as given.
pid_t Start(const TempDir& dir, const Args& args, const Stderr& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string outPath = dir / ".stdout";
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (err.master >= 0) {
    posix_spawn_file_actions_addopen(&actions, 2, ::ptsname(err.master), O_RDWR | O_NOCTTY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  std::string program = TARMELIN_CLI;
  Args copy = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads what is there on a non-blocking descriptor.
void Drain(int fd, std::string& into) {
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, got);
}

// The page is written to a FIFO, so the run lasts until the test reads it: as
// long as it likes, on a terminal the bar comes up; on a file it never does.
TEST(TarmelinCli, DrawsTheProgressLineOnlyWhenStderrIsATerminal) {
  TempDir dir;
  WriteBytes(dir / "p.htm", "<B>x</B>\r\n");
  ASSERT_EQ(::mkfifo((dir / "out.fifo").c_str(), 0600), 0);
  const Args args = {"clean", "--delete", "<B>", "-o", "out.fifo", "p.htm"};

  auto finish = [&](pid_t pid, std::string* terminal, int master) {
    // opening the FIFO lets the program's write go on
    const int fifo = ::open((dir / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    std::string page;
    int status = -1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      Drain(fifo, page);
      if (terminal != nullptr) Drain(master, *terminal);
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Drain(fifo, page);
    if (terminal != nullptr) Drain(master, *terminal);
    ::close(fifo);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(page, "x</B>\r\n");
  };

  {
    // on a terminal: wait until the bar shows, then let the program end
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      GTEST_SKIP() << "no pseudo-terminal here";
    }
    const pid_t pid = Start(dir, args, Stderr{master, {}});
    ASSERT_GT(pid, 0);
    std::string terminal;
    const std::string bar = "\rpage 1/1 p.htm: writing";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (terminal.find(bar) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd ready{master, POLLIN, 0};
      ::poll(&ready, 1, 100);
      Drain(master, terminal);
    }
    EXPECT_NE(terminal.find(bar), std::string::npos) << terminal;
    finish(pid, &terminal, master);
    ::close(master);
    // cleared at the end
    EXPECT_EQ(terminal.substr(terminal.size() - bar.size() - 1),
              "\r" + std::string(bar.size() - 1, ' ') + "\r");
  }
  {
    // on a file: the same run, kept going well past the delay
    const std::string errPath = dir / ".stderr";
    const pid_t pid = Start(dir, args, Stderr{-1, errPath});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    finish(pid, nullptr, -1);
    EXPECT_EQ(ReadBytes(errPath), "");
  }
  EXPECT_EQ(ReadBytes(dir / ".stdout"), "");
}

}  // namespace
}  // namespace tarmelin::cli
