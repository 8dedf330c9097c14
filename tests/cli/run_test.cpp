// The real tarmelin-cli run as a separate process on real files.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/text/tags.h"
#include "core/text/text.h"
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

// The example pages as they ship: the ones in examples/ are there to be
// tried and saved in the window.
const std::string kExample = TARMELIN_TEST_DATA "/cli/old-page.htm";
const std::string kExampleRecipe = TARMELIN_EXAMPLES "/cleanup.recipe";
const std::string kSite = TARMELIN_TEST_DATA "/cli/site";
const std::string kSiteCleaned = TARMELIN_TEST_DATA "/cli/site-cleaned";
const std::string kSiteRecipe = TARMELIN_TEST_DATA "/cli/site.recipe";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `program` in `dir` with its output caught in files there.
Outcome RunCliProgram(const TempDir& dir, std::string program, const Args& args) {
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

// Runs the program in `dir` with its output caught in files there.
Outcome RunCli(const TempDir& dir, const Args& args) {
  return RunCliProgram(dir, TARMELIN_CLI, args);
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
  const Document cleaned = SplitLines(run.out, LineEnds::Cr);
  for (const std::string_view line : cleaned) {
    EXPECT_EQ(FindFolded(line, "FONT"), std::string::npos) << line;
    EXPECT_FALSE(IsBlank(line));
  }
  TagInventory before(InventoryOrder::Sorted);
  TagInventory after(InventoryOrder::Sorted);
  for (const std::string& line : SplitLines(original, LineEnds::Cr)) ScanLine(line, before);
  for (const std::string_view line : cleaned) ScanLine(line, after);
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

TEST(TarmelinCli, WritesThroughDevStdout) {
  // /dev/stdout is a link of the system's, to the file or pipe the output
  // goes to: followed, not refused.
  TempDir dir;
  WriteBytes(dir / "page.htm", "<P>a</P>\r\n");
  const Outcome run = RunCli(dir, {"clean", "--delete", "<P>", "-o", "/dev/stdout", "page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "a</P>\r\n");
  EXPECT_EQ(dir.Names(), (Args{"page.htm"}));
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
    std::string cleared = "\r";
    cleared.append(bar.size() - 1, ' ');
    cleared += '\r';
    EXPECT_TRUE(terminal.ends_with(cleared)) << terminal;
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

namespace tarmelin::cli {
namespace {

// Runs a shell script in `dir` the way a user's script would run the
// program: "$CLI" names it.
Outcome RunShell(const TempDir& dir, const std::string& script) {
  return RunCliProgram(dir, "/bin/sh", {"-c", "CLI='" TARMELIN_CLI "'\n" + script});
}

TEST(TarmelinCli, WorksAsAFilterInAPipeline) {
  TempDir dir;
  WriteBytes(dir / "page.htm", "<B></B>a\r\n\r\n<I>b</I>\r\n");
  const Outcome run = RunShell(dir,
                               "cat page.htm | \"$CLI\" clean --empty-pairs - > out1.htm &&\n"
                               "\"$CLI\" clean --empty-pairs -o - page.htm > out2.htm &&\n"
                               "\"$CLI\" clean --empty-pairs -o out3.htm - < page.htm &&\n"
                               "cat page.htm | \"$CLI\" tags - > tags.txt");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* out : {"out1.htm", "out2.htm", "out3.htm"})
    EXPECT_EQ(ReadBytes(dir / out), "a\r\n<I>b</I>\r\n") << out;
  EXPECT_EQ(ReadBytes(dir / "tags.txt"), "</B>\n</I>\n<B>\n<I>\n");
  EXPECT_FALSE(Exists(dir / "-"));

  // a list of pages may come through a pipe of its own
  const Outcome fifo = RunShell(dir,
                                "mkfifo list && { printf 'page.htm\\n' > list & } &&\n"
                                "\"$CLI\" tags --files-from list");
  EXPECT_EQ(fifo.code, 0) << fifo.err;
  EXPECT_EQ(fifo.out, "</B>\n</I>\n<B>\n<I>\n");
}

// A page file written to OUT or under an output folder is cleaned as it is
// read; standard input and standard output still go through the document.
// The bytes must be the same, for pages of several megabytes (many
// stretches) in every line-end mode, with the page's tail.
TEST(TarmelinCli, AStreamedPageGivesTheBytesOfTheDocument) {
  TempDir dir;
  const std::vector<std::string> pieces = {
      "<FONT SIZE=2>", "</FONT>", "<font>", "<B>", "</P>", "<", ">", "/", " ", "\r", "\n",
      "\r\n",          "text"};
  std::string big;
  for (const char c : testing::RandomBytes(1 << 20, 7)) {
    big += pieces[static_cast<unsigned char>(c) % pieces.size()];
  }
  big += "\x1A<FONT>tail\r\n";
  WriteBytes(dir / "big.htm", big);
  WriteBytes(dir / "lf.htm",
             "<FONT>a</FONT>\n\n<font size=1>b</P>\r\nc\r\r\n" + std::string(3000, 'x') + "\n");
  WriteBytes(dir / "site.htm", ReadBytes(kSite + "/index.htm"));
  const std::vector<std::string> cleanings = {
      "--delete '<FONT*' --delete '</FONT>'",
      "--br --delete '</P>' --delete '<B>'",
      "--eol auto --delete '<*'",
      "--eol lf --br --delete '</P>' --delete '<FONT*'",
  };
  for (const char* page : {"big.htm", "lf.htm", "site.htm"}) {
    for (const std::string& cleaning : cleanings) {
      const std::string args = "\"$CLI\" clean " + cleaning + " ";
      std::string script = "rm -rf tree &&\n";
      script += args + "- < " + page + " > want &&\n";
      script += args + "-o out " + page + " &&\n";
      script += args + "-o - " + page + " > stdout &&\n";
      script += args + "--output-dir tree " + page;
      const Outcome run = RunShell(dir, script);
      ASSERT_EQ(run.code, 0) << run.err;
      const std::string want = ReadBytes(dir / "want");
      EXPECT_EQ(ReadBytes(dir / "out"), want) << page << " " << cleaning;
      EXPECT_EQ(ReadBytes(dir / "stdout"), want) << page << " " << cleaning;
      EXPECT_EQ(ReadBytes(dir / ("tree/" + std::string(page))), want) << page << " " << cleaning;
    }
  }
  EXPECT_EQ(dir.Names(), (Args{"big.htm", "lf.htm", "out", "site.htm", "stdout", "tree", "want"}));
}

// A page that cannot be read leaves OUT as it was and makes no folder of an
// output tree; the error names the page.
TEST(TarmelinCli, AStreamedPageThatCannotBeReadWritesNothing) {
  TempDir dir;
  WriteBytes(dir / "out", "old");
  for (const Args& where : {Args{"-o", "out"}, Args{"--output-dir", "tree/deeper"}}) {
    Args args = {"clean", "--delete", "<B>"};
    args.insert(args.end(), where.begin(), where.end());
    args.push_back("missing.htm");
    const Outcome run = RunCli(dir, args);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("missing.htm: No such file or directory"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(dir / "out"), "old");
    EXPECT_EQ(dir.Names(), (Args{"out"}));
  }
}

// A read-only site cleaned into a tree of its own, the names coming from
// find -print0; the tree matches the site cleaned page by page.
TEST(TarmelinCli, CleansASiteFromFindIntoAnOutputTree) {
  TempDir dir;
  std::filesystem::create_directories(dir / "site/deeper/still");
  const Args pages = {"index.htm", "news.htm", "plain.htm"};
  for (const std::string& page : pages) {
    std::filesystem::copy_file(kSite + "/" + page, dir / ("site/" + page));
    std::filesystem::copy_file(kSite + "/" + page, dir / ("site/deeper/still/" + page));
  }
  WriteBytes(dir / "site/with\nnewline.htm", ReadBytes(kSite + "/index.htm"));
  const Outcome run = RunShell(dir,
                               "chmod -R a-w site &&\n"
                               "find site -name '*.htm' -print0 |\n"
                               "  \"$CLI\" clean --recipe '" +
                                   kSiteRecipe + "' --files-from - -0 --output-dir clean -j 4");
  std::filesystem::permissions(dir / "site", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& page : pages) {
    const std::string cleaned = ReadBytes(kSiteCleaned + "/" + page);
    EXPECT_EQ(ReadBytes(dir / ("clean/site/" + page)), cleaned) << page;
    EXPECT_EQ(ReadBytes(dir / ("clean/site/deeper/still/" + page)), cleaned) << page;
    EXPECT_EQ(ReadBytes(dir / ("site/" + page)), ReadBytes(kSite + "/" + page)) << page;
  }
  EXPECT_EQ(ReadBytes(dir / "clean/site/with\nnewline.htm"),
            ReadBytes(kSiteCleaned + "/index.htm"));
}

// patch applies what --diff prints and gives the cleaned page byte for byte,
// whatever the page's line ends.
TEST(TarmelinCli, PatchAppliesTheDiffByteForByte) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* eol;
  };
  const Case cases[] = {
      {"crlf.htm", "<B></B>a\r\n\r\n<FONT>b</FONT>\r\nc\r\n", "cr"},
      {"cr.htm", "<B></B>a\r\r<FONT>b</FONT>\rc", "cr"},
      {"mixed.htm", "x\ny<FONT>\r\n<B></B>\r\nlast line", "cr"},
      {"lf.htm", "<B></B>a\n\n<FONT>b</FONT>\nc\n", "auto"},
      {"eot.htm", "<FONT>a\r\nb\r\n\x1A tail\r\n", "cr"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir / c.name, c.bytes);
    const std::string name = c.name;
    const std::string steps =
        " --eol " + std::string(c.eol) + " --empty-pairs --delete '<FONT*' --delete '</FONT>' ";
    const Outcome run =
        RunShell(dir, "\"$CLI\" clean" + steps + "-o expected " + name +
                          " &&\n"
                          "if \"$CLI\" clean --diff --exit-code" +
                          steps + name + " > changes.diff; then exit 9; fi &&\n" +
                          "patch -s -p0 < changes.diff && cmp " + name + " expected &&\n" +
                          "\"$CLI\" clean --diff --exit-code" + steps + name);
    EXPECT_EQ(run.code, 0) << name << ": " << run.err << run.out;
    EXPECT_EQ(run.out, "") << name;  // the patched page is clean: no diff left
  }
}

// Listings of batches merge into the listing of all pages with sort -m -u in
// the C locale, lines (escaped) and -z entries alike.
TEST(TarmelinCli, ListingsOfBatchesMergeWithSort) {
  TempDir dir;
  WriteBytes(dir / "a.htm", "<P\x01>\r\n<b>\\<td\tclass=x>\r\n<\xf2\xe5\xe3>\r\n");
  WriteBytes(dir / "b.htm", "<P>\r\n<p\nx><B><U\\>\r\n<\xc0>\r\n");
  WriteBytes(dir / "c.htm", "<I>\r\n<td\tclass=x><P\x7f>\r\n");
  // Items that need no escape come straight from the inventory's order.
  WriteBytes(dir / "d.htm", "<\xf2\xe5\xe3><b><B ><Z><B\xc0><a0><[>\r\n<~><B!>");
  const Outcome run = RunShell(dir,
                               "set -e\n"
                               "\"$CLI\" tags a.htm b.htm c.htm > all\n"
                               "\"$CLI\" tags a.htm c.htm > one\n"
                               "\"$CLI\" tags b.htm > two\n"
                               "LC_ALL=C sort -m -u one two | cmp - all\n"
                               "\"$CLI\" tags -z a.htm b.htm c.htm > all0\n"
                               "\"$CLI\" tags -z a.htm > one0\n"
                               "\"$CLI\" tags -z c.htm b.htm > two0\n"
                               "LC_ALL=C sort -z -m -u one0 two0 | cmp - all0\n"
                               "LC_ALL=C sort -c all && LC_ALL=C sort -z -c all0\n"
                               "\"$CLI\" tags d.htm > plain\n"
                               "\"$CLI\" tags b.htm d.htm > bd\n"
                               "LC_ALL=C sort -c -u plain && [ $(wc -l < plain) = 8 ]\n"
                               "LC_ALL=C sort -m -u plain two | cmp - bd\n");
  EXPECT_EQ(run.code, 0) << run.err;
}

TEST(TarmelinCli, SaveDoesNotTouchAnUnchangedPage) {
  TempDir dir;
  WriteBytes(dir / "same.htm", "<I>kept</I>\r\n");
  WriteBytes(dir / "other.htm", "<B></B>x\r\n");
  const Outcome run = RunShell(dir,
                               "before=$(stat -c %i:%Y.%y same.htm)\n"
                               "\"$CLI\" clean --save --empty-pairs same.htm other.htm || exit 1\n"
                               "[ \"$before\" = \"$(stat -c %i:%Y.%y same.htm)\" ]");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(dir.Names(), (Args{"other.htm", "other.htm_bak", "same.htm"}));
}

// A SIGTERM or SIGINT while a big page is being written: the page stays as
// it was, and no temporary file is left beside it.
TEST(TarmelinCli, ASignalDuringASaveLeavesThePageWholeAndNoTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    std::string page;
    for (int i = 0; i < 4'000'000; ++i) page += "<B></B>line of the page\r\n";
    WriteBytes(dir / "big.htm", page);
    const std::string program = TARMELIN_CLI;
    const std::string devNull = "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, devNull.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    Args args = {program, "clean", "--save", "--replace", "line", "LINE", "big.htm"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for the temporary file, then stop the save while it is written.
    bool seen = false;
    int status = 0;
    bool ended = false;
    while (!seen && !ended) {
      for (const std::string& name : dir.Names()) seen = seen || name.rfind(".big.htm.", 0) == 0;
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
      ::kill(pid, signal);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    if (!seen || !WIFSIGNALED(status)) {
      ADD_FAILURE() << "the save ended before it could be stopped; status " << status;
      continue;
    }
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(dir.Names(), Args{"big.htm"});
    EXPECT_TRUE(ReadBytes(dir / "big.htm") == page);
  }
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

TEST(TarmelinCli, TheOfficeRecipeCleansTheOfficePage) {
  TempDir dir;
  const Outcome run = RunCli(dir, {"clean", "--recipe", TARMELIN_EXAMPLES "/office.recipe",
                                   TARMELIN_TEST_DATA "/cli/office-page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, ReadBytes(TARMELIN_TEST_DATA "/cli/office-page-cleaned.htm"));
  // the office suite's markup is gone, tags split across lines and hidden
  // comments too; the page's own tags, its blank lines and its <pre> stay
  for (const char* gone : {"<O:", "</O:", "<ST1:", "</ST1:", "<SPAN", "</SPAN>", "<FONT",
                           "CLASS=MSO", "MSO-", "LANG=", "<I>", "<P></P>", "<![IF", "[IF GTE MSO",
                           "<XML>", "FILE-LIST", "V:SHAPES", "XMLNS:"})
    EXPECT_EQ(FindFolded(run.out, gone), std::string::npos) << gone;
  for (const char* kept : {"<B>", "<TABLE", "<TD>", "<TITLE>", "&NBSP;", "</DIV>\r\n\r\n</BODY>",
                           "<PRE>\xc8\xf2\xee\xe3:\r\n"})
    EXPECT_NE(FindFolded(run.out, kept), std::string::npos) << kept;
}

// "Привет" in windows-1251 and in UTF-8.
const std::string kCyr = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string kUtf = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

// --to-utf8 into every target, and --write-eol both ways: the same bytes
// wherever they go, the page itself changed only by --save (with its backup).
TEST(TarmelinCli, ConvertsToUtf8IntoEveryTarget) {
  const std::string page = "<html><head><meta charset=windows-1251></head>\r\n\r\n<p>" + kCyr +
                           " &#1040;</p>\r\n\x1A\xC0";
  const std::string lines[] = {"<html><head><meta charset=utf-8></head>",
                               "<p>" + kUtf + " &#1040;</p>"};
  const auto converted = [&](const std::string& eol) {
    return lines[0] + eol + lines[1] + eol + "\x1A\xC0";
  };
  struct Row {
    Args args;
    std::string eol;     // each line's end in the result
    std::string result;  // the file the result is in ("" for standard output)
  };
  const Row rows[] = {
      {{}, "\r\n", ""},
      {{"-o", "out.htm"}, "\r\n", "out.htm"},
      {{"-o", "out.htm", "--write-eol", "lf"}, "\n", "out.htm"},
      {{"--output-dir", "tree"}, "\r\n", "tree/page.htm"},
      {{"--output-dir", "tree", "--write-eol", "LF"}, "\n", "tree/page.htm"},
      {{"--write-eol", "lf"}, "\n", ""},
      {{"--save"}, "\r\n", "page.htm"},
      {{"--save", "--write-eol", "lf"}, "\n", "page.htm"},
  };
  for (const Row& row : rows) {
    for (const Args& step : {Args{"--to-utf8"}, Args{"--to-utf8", "cp1251"}}) {
      TempDir dir;
      WriteBytes(dir / "page.htm", page);
      Args args = {"clean"};
      args.insert(args.end(), step.begin(), step.end());
      args.insert(args.end(), row.args.begin(), row.args.end());
      args.push_back("page.htm");
      const Outcome run = RunCli(dir, args);
      SCOPED_TRACE(testing::Escape(args.back() + " " + std::to_string(args.size())));
      ASSERT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(row.result.empty() ? run.out : ReadBytes(dir / row.result), converted(row.eol));
      const bool saved = row.result == "page.htm";
      EXPECT_EQ(ReadBytes(dir / (saved ? "page.htm_bak" : "page.htm")), page);
    }
  }
  // A converted page saved again, with the line ends it has, is not touched;
  // with the other line ends it is.
  TempDir dir;
  WriteBytes(dir / "page.htm", converted("\n"));
  const Outcome run =
      RunShell(dir,
               "before=$(stat -c %i:%Y.%y page.htm)\n"
               "\"$CLI\" clean --save --eol lf --to-utf8 --write-eol lf page.htm || exit 1\n"
               "[ \"$before\" = \"$(stat -c %i:%Y.%y page.htm)\" ] || exit 1\n"
               "\"$CLI\" clean --save --eol lf --to-utf8 --write-eol crlf page.htm");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "page.htm"), converted("\r\n"));
  EXPECT_EQ(dir.Names(), (Args{"page.htm", "page.htm_bak"}));
}

// --diff shows the conversion; a recipe holds the step, its code page and
// the declaration it asks for; --from-utf8 goes back to the page's bytes.
TEST(TarmelinCli, ConvertsByDiffRecipeAndBack) {
  TempDir dir;
  const std::string page = "<p>" + kCyr + "\r\n";
  WriteBytes(dir / "page.htm", page);
  Outcome run = RunCli(dir, {"clean", "--diff", "--exit-code", "--to-utf8", "cp1251", "page.htm"});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.out.find("-<p>" + kCyr + "\r\n+<p>" + kUtf + "\r\n"), std::string::npos)
      << testing::Escape(run.out);

  WriteBytes(dir / "site.recipe", "# the old pages\n--to-utf8 windows-1251 --declare\n");
  run = RunCli(dir, {"clean", "--recipe", "site.recipe", "-o", "utf8.htm", "page.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string converted = "<meta charset=\"utf-8\"><p>" + kUtf + "\r\n";
  EXPECT_EQ(ReadBytes(dir / "utf8.htm"), converted);

  run = RunCli(dir, {"clean", "--from-utf8", "windows-1251", "utf8.htm"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "<meta charset=\"windows-1251\"><p>" + kCyr + "\r\n");
}

// A page that cannot be converted: PAGE:LINE:COL and why on stderr, exit 1,
// nothing written for it wherever it was to go, and the other pages done.
TEST(TarmelinCli, AConversionErrorNamesThePlaceAndWritesNothingForThePage) {
  struct Row {
    Args step;
    std::string page;
    std::string message;
  };
  const Row rows[] = {
      {{"--to-utf8", "windows-1251"},
       "<p>a\r\n\r\n<p>" + kCyr + "\x98\r\n",
       "bad.htm:2:10: the byte 0x98 stands for no character in windows-1251"},
      {{"--to-utf8"},
       "<p>" + kCyr + "\r\n",
       "bad.htm: the page declares no code page and is not UTF-8: name the code page it is "
       "written in (utf-8, windows-1251 (cp1251), koi8-r, cp866 (ibm866), iso-8859-5, "
       "windows-1252 (cp1252, latin1))"},
      {{"--from-utf8", "koi8-r"},
       "<p>" + kUtf + "\xE2\x9C\x93\r\n",
       "bad.htm:1:10: the character '\xE2\x9C\x93' (U+2713) cannot be written in KOI8-R"},
  };
  const Args targets[] = {
      {},
      {"--save"},
      {"--output-dir", "tree"},
      {"--diff"},
  };
  for (const Row& row : rows) {
    for (const Args& target : targets) {
      TempDir dir;
      WriteBytes(dir / "bad.htm", row.page);
      WriteBytes(dir / "good.htm", "<p>ok\r\n");
      Args args = {"clean"};
      args.insert(args.end(), row.step.begin(), row.step.end());
      args.insert(args.end(), target.begin(), target.end());
      args.insert(args.end(), {"bad.htm", "good.htm"});
      const Outcome run = RunCli(dir, args);
      SCOPED_TRACE(row.message + (target.empty() ? "" : " " + target.front()));
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.err, "tarmelin-cli: " + row.message + "\n");
      EXPECT_EQ(ReadBytes(dir / "bad.htm"), row.page);
      EXPECT_FALSE(Exists(dir / "bad.htm_bak"));
      EXPECT_FALSE(Exists(dir / "tree/bad.htm"));
      // standard output gets only the good page's bytes
      if (target.empty()) {
        EXPECT_EQ(run.out, "<p>ok\r\n");
      }
    }
    // -o, streamed: OUT stays as it was.
    TempDir dir;
    WriteBytes(dir / "bad.htm", row.page);
    WriteBytes(dir / "out.htm", "old");
    Args args = {"clean"};
    args.insert(args.end(), row.step.begin(), row.step.end());
    args.insert(args.end(), {"-o", "out.htm", "bad.htm"});
    const Outcome run = RunCli(dir, args);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "tarmelin-cli: " + row.message + "\n");
    EXPECT_EQ(ReadBytes(dir / "out.htm"), "old");
    EXPECT_EQ(dir.Names(), (Args{"bad.htm", "out.htm"}));
  }
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

// Each markup step as an option and as a recipe line: the same bytes out,
// and -v tells what it counted.
TEST(TarmelinCli, RunsEachMarkupStepAsAnOptionAndAsARecipeLine) {
  TempDir dir;
  WriteBytes(dir / "p.htm",
             "<p class=\"MsoNormal x\" lang=EN-US style=\"mso-a:1;color:red\"><span>a</span>"
             "<b></b></p>\r\n"
             "<!-- note --><!--[if gte mso 9]><xml>x</xml><![endif]--><div\r\nid=d>t</div>\r\n");
  const std::string p = "<p class=\"MsoNormal x\" lang=EN-US style=\"mso-a:1;color:red\">";
  const std::string rest =
      "<!-- note --><!--[if gte mso 9]><xml>x</xml><![endif]--><div\r\n"
      "id=d>t</div>\r\n";
  struct Case {
    Args options;
    std::string recipeLine;
    std::string out;
    std::string verbose;
  };
  const Case cases[] = {
      {{"--unwrap", "span"},
       "unwrap span",
       p + "a<b></b></p>\r\n" + rest,
       "2 start and end tags removed"},
      {{"--drop-element=span"},
       "--drop-element span",
       p + "<b></b></p>\r\n" + rest,
       "1 elements dropped"},
      {{"--drop-attr", "P/lang=EN-*"},
       "--drop-attr 'P/lang=EN-*'",
       "<p class=\"MsoNormal x\" style=\"mso-a:1;color:red\"><span>a</span><b></b></p>\r\n" + rest,
       "1 attributes dropped"},
      {{"--drop-class", "Mso*"},
       "--drop-class Mso*",
       "<p class=\"x\" lang=EN-US style=\"mso-a:1;color:red\"><span>a</span><b></b></p>\r\n" + rest,
       "1 class names dropped"},
      {{"--drop-style", "mso-*"},
       "--drop-style=mso-*",
       "<p class=\"MsoNormal x\" lang=EN-US style=\"color:red\"><span>a</span><b></b></p>\r\n" +
           rest,
       "1 declarations dropped"},
      {{"--drop-comments", "hidden"},
       "--drop-comments hidden",
       p + "<span>a</span><b></b></p>\r\n<!-- note --><div\r\nid=d>t</div>\r\n",
       "1 comments dropped"},
      {{"--drop-comments", "all"},
       "--drop-comments all",
       p + "<span>a</span><b></b></p>\r\n<div\r\nid=d>t</div>\r\n",
       "2 comments dropped"},
      // bare, the option takes no word: the page's name stays a page
      {{"--drop-empty"},
       "--drop-empty",
       p + "<span>a</span></p>\r\n" + rest,
       "1 empty elements dropped"},
      {{"--drop-empty=span"},
       "--drop-empty span",
       p + "<span>a</span><b></b></p>\r\n" + rest,
       "0 empty elements dropped"},
      {{"--join-split-tags"},
       "join-split-tags",
       p + "<span>a</span><b></b></p>\r\n"
           "<!-- note --><!--[if gte mso 9]><xml>x</xml><![endif]--><div id=d>t</div>\r\n",
       "1 line breaks in tags joined"},
  };
  for (const Case& c : cases) {
    Args args = {"clean", "-v"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("p.htm");
    const Outcome byOption = RunCli(dir, args);
    EXPECT_EQ(byOption.code, 0) << c.recipeLine << byOption.err;
    EXPECT_EQ(byOption.out, c.out) << c.recipeLine;
    EXPECT_EQ(byOption.err, "p.htm: " + c.verbose + "\n") << c.recipeLine;
    WriteBytes(dir / "r.recipe", c.recipeLine + "\n");
    const Outcome byRecipe = RunCli(dir, {"clean", "--recipe", "r.recipe", "p.htm"});
    EXPECT_EQ(byRecipe.code, 0) << c.recipeLine << byRecipe.err;
    EXPECT_EQ(byRecipe.out, c.out) << c.recipeLine;
  }
  const Outcome wrong = RunCli(dir, {"clean", "--drop-comments", "some", "p.htm"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("--drop-comments: \"some\" is not one of plain, hidden, revealed, all"),
            std::string::npos)
      << wrong.err;
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

// Without --keep-blank the blank lines go as the page is read; with it (on
// the command line or in a recipe) they stay, on every way out, the file
// one too, which would otherwise clean the page as it reads it.
TEST(TarmelinCli, KeepBlankKeepsTheBlankLinesOnEveryWayOut) {
  TempDir dir;
  const std::string page = "<p>a</p>\r\n\r\n \t\r\n<p>b</p>\r\n\r\n";
  WriteBytes(dir / "p.htm", page);
  WriteBytes(dir / "r.recipe", "--keep-blank\n");
  const std::string dropped = "<p>a</p>\r\n<p>b</p>\r\n";
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"clean", "p.htm"}, dropped},
      {{"clean", "--delete", "none", "-o", "out.htm", "p.htm"}, dropped},
      {{"clean", "--keep-blank", "p.htm"}, page},
      {{"clean", "--keep-blank", "-o", "out.htm", "p.htm"}, page},
      {{"clean", "--keep-blank", "--unwrap", "p", "-o", "out.htm", "p.htm"},
       "a\r\n\r\n \t\r\nb\r\n\r\n"},
      {{"clean", "--recipe", "r.recipe", "--output-dir", "tree", "p.htm"}, page},
      {{"clean", "--recipe", "r.recipe", "-"}, page},
  };
  for (const Case& c : cases) {
    std::remove((dir / "out.htm").c_str());
    std::remove((dir / "tree/p.htm").c_str());
    Outcome run;
    if (c.args.back() == "-") {
      run = RunShell(dir, "\"$CLI\" clean --recipe r.recipe - < p.htm");
    } else {
      run = RunCli(dir, c.args);
    }
    ASSERT_EQ(run.code, 0) << run.err;
    std::string out = run.out;
    if (Exists(dir / "out.htm")) out = ReadBytes(dir / "out.htm");
    if (Exists(dir / "tree/p.htm")) out = ReadBytes(dir / "tree/p.htm");
    EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace tarmelin::cli

namespace tarmelin::cli {
namespace {

// The markup reader's listings: a tag split over lines is one, comments and
// style sheets hold none, and counts add up over the pages.
TEST(TarmelinCli, ListsTagsAndAttributesAsHtmlReadsThem) {
  TempDir dir;
  WriteBytes(dir / "a.htm",
             "<html><P class=x\r\n lang=ru>a</p><!-- <b> --><style>p{}</style>\r\n"
             "<img src='a b.gif' alt>\r\n");
  WriteBytes(dir / "b.htm", "<p CLASS=x title=\"t\\u\">b</p>\n");
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"tags", "--html", "a.htm"}, "</P>\n</STYLE>\n<HTML>\n<IMG>\n<P>\n<STYLE>\n"},
      {{"tags", "--html", "--counts", "a.htm", "b.htm"},
       "2\t</P>\n2\t<P>\n1\t</STYLE>\n1\t<HTML>\n1\t<IMG>\n1\t<STYLE>\n"},
      {{"attrs", "a.htm", "b.htm"}, "ALT\nCLASS=x\nLANG=ru\nSRC=a b.gif\nTITLE=t\\\\u\n"},
      {{"attrs", "--names", "--counts", "a.htm", "b.htm"},
       "2\tCLASS\n1\tALT\n1\tLANG\n1\tSRC\n1\tTITLE\n"},
      {{"attrs", "-z", "b.htm"}, "CLASS=x\0TITLE=t\\u\0"s},
  };
  for (const Case& c : cases) {
    const Outcome run = RunCli(dir, c.args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
  const Outcome missing = RunCli(dir, {"attrs", "a.htm", "none.htm"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "ALT\nCLASS=x\nLANG=ru\nSRC=a b.gif\n");
}

}  // namespace
}  // namespace tarmelin::cli
