// Every writer of a cleaned page against the same pages: clean --save, -o,
// --output-dir, standard output, --diff applied with patch, the folder run
// and the window's session. They must give the same bytes, and those that
// write a page back must say the same about its backup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "core/files/files_testing.h"
#include "core/run/batch.h"
#include "core/session/session.h"
#include "core/steps/recipe.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr char kRecipe[] = "--delete '<B>'\n--delete '</B>'\n--delete '<Z>'\n";
// The same with a step that needs the whole page, so that no writer streams.
constexpr char kWholeRecipe[] = "--delete '<B>'\n--delete '</B>'\n--delete '<Z>'\n--empty-pairs\n";

// What stands beside the page before it is cleaned.
enum class Beside { Nothing, Link, HardLink, EarlierBackup, BackupFifo, BackupLink };

struct Case {
  const char* what;
  std::string bytes;
  const char* eol;
  Beside beside;
  std::string cleaned;  // the page's bytes after a save
  bool backupMade;      // by the first save
  const char* reason;   // why there is no backup, after the backup's name
};

const Case kCases[] = {
    {"a tail after 0x1A", "<B>a</B>\r\n\x1A<B>t</B>\r\n\r\n", "cr", Beside::Nothing,
     "a\r\n\x1A<B>t</B>\r\n\r\n", true, ""},
    {"a blank line and nothing to delete", "a\r\n\r\nb\r\n", "cr", Beside::Nothing, "a\r\nb\r\n",
     true, ""},
    {"a line that goes blank", "<Z>\r\n \r\nb\r\n", "cr", Beside::Nothing, "b\r\n", true, ""},
    {"LF line ends", "<B>a</B>\nb\n", "auto", Beside::Nothing, "a\nb\n", true, ""},
    {"CR line ends only", "<B>a</B>\rb\r", "cr", Beside::Nothing, "a\r\nb\r\n", true, ""},
    {"a lone CR inside an LF line", "<B>a</B>\nb\rc\n", "lf", Beside::Nothing, "a\nb\rc\n", true,
     ""},
    {"no last line end", "<B>a</B>\r\nb", "cr", Beside::Nothing, "a\r\nb\r\n", true, ""},
    {"nothing to change", "a\r\nb\r\n", "cr", Beside::Nothing, "a\r\nb\r\n", false, ""},
    {"a linked page", "<B>x</B>\r\n", "cr", Beside::Link, "x\r\n", true, ""},
    {"a hard-linked page", "<B>x</B>\r\n", "cr", Beside::HardLink, "x\r\n", true, ""},
    {"an earlier backup", "<B>x</B>\r\n", "cr", Beside::EarlierBackup, "x\r\n", false, ""},
    {"a FIFO under the backup name", "<B>x</B>\r\n", "cr", Beside::BackupFifo, "x\r\n", false,
     " is a FIFO, not a regular file"},
    {"a link under the backup name", "<B>x</B>\r\n", "cr", Beside::BackupLink, "x\r\n", false,
     " is a symbolic link, not followed"},
};

LineEnds EndsOf(const std::string& eol) {
  if (eol == "lf") return LineEnds::Lf;
  if (eol == "auto") return LineEnds::Auto;
  return LineEnds::Cr;
}

// One page in a folder of its own, with what the case puts beside it.
struct Scene {
  TempDir dir;
  std::string page = dir / "page.htm";
  std::string file = page;  // where the page's bytes are
  std::string backup = page + "_bak";
  std::string recipe = dir / "site.recipe";

  Scene(const Case& c, const char* recipeText) {
    WriteBytes(recipe, recipeText);
    if (c.beside == Beside::Link) {
      file = dir / "real.htm";
      fs::create_symlink("real.htm", page);
    }
    WriteBytes(file, c.bytes);
    switch (c.beside) {
      case Beside::HardLink:
        fs::create_hard_link(page, dir / "other.htm");
        break;
      case Beside::EarlierBackup:
        WriteBytes(backup, "earlier");
        break;
      case Beside::BackupFifo:
        ::mkfifo(backup.c_str(), 0600);
        break;
      case Beside::BackupLink:
        WriteBytes(dir / "elsewhere", "someone's");
        fs::create_symlink(dir / "elsewhere", backup);
        break;
      default:
        break;
    }
  }
};

// What a writer gave: the cleaned bytes, and for a writer back over the
// page, what it said and did about the backup.
struct Written {
  std::string bytes;
  std::string reason;
};

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

CliResult Cli(const Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int code = cli::Main(args, in, out, err);
  return {code, out.str(), err.str()};
}

Args Clean(const Scene& s, const Case& c, Args more) {
  Args args{"clean", "--recipe", s.recipe, "--eol", c.eol};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// What a save reported: "tarmelin-cli: PAGE: saved without a backup: WHY".
std::string ReasonIn(const std::string& err) {
  const std::string mark = ": saved without a backup: ";
  const std::size_t at = err.find(mark);
  if (at == std::string::npos) return "";
  std::string reason = err.substr(at + mark.size());
  if (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return reason;
}

struct Writer {
  const char* name;
  bool inPlace;  // writes the page back, keeping a backup
  std::function<Written(const Scene&, const Case&)> write;
};

const Writer kWriters[] = {
    {"clean --save", true,
     [](const Scene& s, const Case& c) {
       const CliResult run = Cli(Clean(s, c, {"--save", s.page}));
       EXPECT_EQ(run.code, 0) << run.err;
       return Written{ReadBytes(s.file), ReasonIn(run.err)};
     }},
    {"clean -o", false,
     [](const Scene& s, const Case& c) {
       const CliResult run = Cli(Clean(s, c, {"-o", s.dir / "out.htm", s.page}));
       EXPECT_EQ(run.code, 0) << run.err;
       return Written{ReadBytes(s.dir / "out.htm"), {}};
     }},
    {"clean --output-dir", false,
     [](const Scene& s, const Case& c) {
       // The page by a name relative to the working folder, as a site is.
       const fs::path start = fs::current_path();
       fs::current_path(s.dir.path());
       const CliResult run = Cli(Clean(s, c, {"--output-dir", "tree", "page.htm"}));
       fs::current_path(start);
       EXPECT_EQ(run.code, 0) << run.err;
       return Written{ReadBytes(s.dir / "tree/page.htm"), {}};
     }},
    {"clean to standard output", false,
     [](const Scene& s, const Case& c) {
       const CliResult run = Cli(Clean(s, c, {s.page}));
       EXPECT_EQ(run.code, 0) << run.err;
       return Written{run.out, {}};
     }},
    {"clean standard input to standard output", false,
     [](const Scene& s, const Case& c) {
       const CliResult run = Cli(Clean(s, c, {"-"}), ReadBytes(s.page));
       EXPECT_EQ(run.code, 0) << run.err;
       return Written{run.out, {}};
     }},
    {"clean --diff, then patch", false,
     [](const Scene& s, const Case& c) {
       const CliResult run = Cli(Clean(s, c, {"--diff", s.page}));
       EXPECT_EQ(run.code, 0) << run.err;
       WriteBytes(s.dir / "changes.diff", run.out);
       // patch takes no link for the file it patches: a copy of the page.
       WriteBytes(s.dir / "copy", ReadBytes(s.page));
       const std::string command = "patch -s --binary -o '" + s.dir / "patched" + "' '" +
                                   s.dir / "copy" + "' < '" + s.dir / "changes.diff" + "'";
       EXPECT_EQ(std::system(command.c_str()), 0) << Escape(run.out);
       return Written{ReadBytes(s.dir / "patched"), {}};
     }},
    {"the folder run", true,
     [](const Scene& s, const Case& c) {
       const Recipe recipe = ParseRecipe(ReadBytes(s.recipe), s.recipe);
       const PageResult result = CleanPage(s.page, recipe, EndsOf(c.eol));
       EXPECT_NE(result.outcome, PageOutcome::Failed) << result.reason;
       return Written{ReadBytes(s.file), result.noBackupReason};
     }},
    {"the window's save", true,
     [](const Scene& s, const Case& c) {
       const Recipe recipe = ParseRecipe(ReadBytes(s.recipe), s.recipe);
       Session session;
       session.Analyse(s.page, EndsOf(c.eol));
       for (const Step& step : recipe.steps) session.Run(step, "step");
       const SaveResult saved = session.Save();
       return Written{ReadBytes(s.file), saved.noBackupReason};
     }},
};

void CheckEveryWriter(const char* recipeText) {
  for (const Case& c : kCases) {
    for (const Writer& w : kWriters) {
      const std::string what = std::string(w.name) + ", " + c.what;
      Scene scene(c, recipeText);
      struct stat before {};
      const bool backupThere = ::lstat(scene.backup.c_str(), &before) == 0;
      const Written got = w.write(scene, c);
      EXPECT_EQ(got.bytes, c.cleaned) << what << ": " << Escape(got.bytes);
      const bool backupNow = Exists(scene.backup) || fs::is_symlink(scene.backup);
      if (w.inPlace) {
        EXPECT_EQ(got.reason, *c.reason ? scene.backup + c.reason : "") << what;
        EXPECT_EQ(backupNow && !backupThere, c.backupMade) << what;
        if (c.backupMade) {
          EXPECT_EQ(ReadBytes(scene.backup), c.bytes) << what;
        }
      } else {
        EXPECT_EQ(ReadBytes(scene.file), c.bytes) << what << ": the page was changed";
        EXPECT_EQ(backupNow, backupThere) << what << ": a backup was made";
      }
      if (backupThere) {
        struct stat after {};
        ASSERT_EQ(::lstat(scene.backup.c_str(), &after), 0) << what;
        EXPECT_EQ(after.st_ino, before.st_ino) << what << ": what stood there was replaced";
        if (c.beside == Beside::EarlierBackup) {
          EXPECT_EQ(ReadBytes(scene.backup), "earlier");
        }
      }
      if (c.beside == Beside::Link) {
        EXPECT_TRUE(fs::is_symlink(scene.page)) << what;
      }
      if (c.beside == Beside::HardLink) {
        EXPECT_EQ(ReadBytes(scene.dir / "other.htm"), c.bytes) << what;
      }
      if (c.beside == Beside::BackupLink) {
        EXPECT_EQ(ReadBytes(scene.dir / "elsewhere"), "someone's") << what;
      }
    }
  }
}

TEST(EveryWriter, GivesTheSameBytesAndTheSameWordAboutTheBackup) {
  for (const char* recipe : {kRecipe, kWholeRecipe}) {
    SCOPED_TRACE(recipe);
    CheckEveryWriter(recipe);
  }
}

// A page of many pieces cleaned by markup steps alone into a file goes there
// as its pieces come out of the steps: the same bytes as the page written
// whole, and a write that fails half-way leaves the file as it was.
std::string OfficePages(std::size_t atLeast) {
  std::string one = ReadBytes(fs::path(TARMELIN_EXAMPLES) / "office-page.htm");
  for (const auto& entry : fs::directory_iterator(fs::path(TARMELIN_TEST_DATA) / "office"))
    if (entry.path().extension() == ".htm") one += ReadBytes(entry.path());
  std::string page;
  while (page.size() < atLeast) page += one;
  return page + "\x1A<B>t</B>\r\n";
}

// Runs clean in `dir` with page names relative to it.
CliResult CliIn(const TempDir& dir, const Args& args) {
  const fs::path start = fs::current_path();
  fs::current_path(dir.path());
  CliResult run = Cli(args);
  fs::current_path(start);
  return run;
}

std::size_t gWriteBudget = 0;
ssize_t WriteUntilFull(int fd, const void* data, std::size_t size) {
  if (size > gWriteBudget) {
    errno = ENOSPC;
    return -1;
  }
  gWriteBudget -= size;
  return ::write(fd, data, size);
}

TEST(EveryWriter, AMarkupRecipeWritesAPageOfManyPiecesAsItCleansIt) {
  const TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, OfficePages(std::size_t{3} << 20));
  const std::string recipe = std::string(TARMELIN_EXAMPLES) + "/office.recipe";
  const CliResult whole = Cli({"clean", "--recipe", recipe, page});
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_NE(whole.out, ReadBytes(page));
  for (const char* eol : {"auto", "lf"}) {
    const CliResult toStdout = Cli({"clean", "--recipe", recipe, "--eol", eol, page});
    const CliResult toFile =
        Cli({"clean", "--recipe", recipe, "--eol", eol, "-o", dir / "out.htm", page});
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    EXPECT_EQ(ReadBytes(dir / "out.htm"), toStdout.out) << eol;
    // Under an output folder, at the page's path below it, folders made.
    const CliResult toTree = CliIn(dir, {"clean", "--recipe", recipe, "--eol", eol, "--output-dir",
                                         "tree/" + std::string(eol), "page.htm"});
    ASSERT_EQ(toTree.code, 0) << toTree.err;
    EXPECT_EQ(ReadBytes(dir / ("tree/" + std::string(eol) + "/page.htm")), toStdout.out) << eol;
  }
  fs::remove_all(dir / "tree");
  // The disk fills a megabyte into the file: the file that was there stays.
  WriteBytes(dir / "old.htm", "old");
  gWriteBudget = std::size_t{1} << 20;
  testing::SetWriteFunction(WriteUntilFull);
  const CliResult full = Cli({"clean", "--recipe", recipe, "-o", dir / "old.htm", page});
  testing::SetWriteFunction(nullptr);
  EXPECT_NE(full.code, 0);
  EXPECT_EQ(ReadBytes(dir / "old.htm"), "old");
  // The same under an output folder: no file there, whole or in part.
  gWriteBudget = std::size_t{1} << 20;
  testing::SetWriteFunction(WriteUntilFull);
  const CliResult fullTree =
      CliIn(dir, {"clean", "--recipe", recipe, "--output-dir", "full", "page.htm"});
  testing::SetWriteFunction(nullptr);
  EXPECT_NE(fullTree.code, 0);
  EXPECT_TRUE(!Exists(dir / "full") || fs::is_empty(dir / "full"));
  fs::remove_all(dir / "full");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3u) << "a temporary file was left";  // page, out and old
}

// --- the run's own pages and outputs ---------------------------------------------

TEST(RunOutputs, AnOutputThatIsOneOfTheRunsPagesIsNotWritten) {
  TempDir dir;
  fs::create_directory(dir / "news");
  WriteBytes(dir / "a.htm", "<B>a</B>\r\n");
  WriteBytes(dir / "news/a.htm", "<B>news</B>\r\n");
  const CliResult run =
      CliIn(dir, {"clean", "--delete", "<B>", "--output-dir", "news", "a.htm", "news/a.htm"});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(run.err,
            "tarmelin-cli: a.htm: its output news/a.htm is one of the pages being "
            "cleaned; not written\n");
  EXPECT_EQ(ReadBytes(dir / "news/a.htm"), "<B>news</B>\r\n");
  EXPECT_EQ(ReadBytes(dir / "news/news/a.htm"), "news</B>\r\n");

  // A page the run would make first is one of its pages all the same.
  const CliResult ahead = CliIn(
      dir, {"clean", "--delete", "<B>", "-j", "1", "--output-dir", "out", "a.htm", "out/a.htm"});
  EXPECT_EQ(ahead.code, 1);
  EXPECT_EQ(ahead.err,
            "tarmelin-cli: a.htm: its output out/a.htm is one of the pages being cleaned; not "
            "written\n"
            "tarmelin-cli: out/a.htm: No such file or directory\n");
  EXPECT_FALSE(Exists(dir / "out/a.htm"));
}

TEST(RunOutputs, TwoPagesForOneOutputFileMakeTheSecondAnError) {
  for (const Args& pages : {Args{"x/p.htm", "./x/p.htm"}, Args{"x/p.htm", "x//p.htm"}}) {
    TempDir dir;
    fs::create_directory(dir / "x");
    WriteBytes(dir / "x/p.htm", "<B>p</B>\r\n");
    Args args{"clean", "--delete", "<B>", "-j", "1", "--output-dir", "out"};
    args.insert(args.end(), pages.begin(), pages.end());
    const CliResult run = CliIn(dir, args);
    EXPECT_EQ(run.code, 1) << pages[1];
    EXPECT_EQ(run.err, "tarmelin-cli: " + pages[1] + ": its output out/" + pages[1] +
                           " is another page's output; not written\n");
    EXPECT_EQ(ReadBytes(dir / "out/x/p.htm"), "p</B>\r\n");
  }
}

// Workers making the same folders of an output tree at once all find them.
TEST(RunOutputs, WorkersMakingTheSameFoldersAllWriteTheirPages) {
  TempDir dir;
  fs::create_directories(dir / "site/a/b");
  Args args{"clean", "--delete", "<B>", "--empty-pairs", "-j", "8", "--output-dir", "out"};
  for (int i = 0; i < 64; ++i) {
    const std::string name = "site/a/b/p" + std::to_string(i) + ".htm";
    WriteBytes(dir / name, "<B>p</B>\r\n");
    args.push_back(name);
  }
  const CliResult run = CliIn(dir, args);
  EXPECT_EQ(run.code, 0) << run.err;
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(ReadBytes(dir / ("out/site/a/b/p" + std::to_string(i) + ".htm")), "p</B>\r\n");
}

// --- a page changed while it was cleaned ------------------------------------------------

// Another program rewrites the page in place once it has been read, and
// puts its size and modification time back (dd conv=notrunc, touch -r).
std::string gPage;
void ChangeThePageInPlace(const char* step) {
  if (std::string_view(step) != "temp-created") return;
  struct stat st {};
  ASSERT_EQ(::stat(gPage.c_str(), &st), 0);
  const int fd = ::open(gPage.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "<I>", 3, 0), 3);
  ::close(fd);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, gPage.c_str(), times, 0), 0);
}

TEST(ChangedMeanwhile, APageChangedSinceItWasReadIsNotReplaced) {
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>>
      writers = {
          {"clean --save",
           [](const std::string& page) {
             const CliResult run = Cli({"clean", "--delete", "<B>", "--save", page});
             EXPECT_EQ(run.code, 1);
             return run.err;
           }},
          {"the folder run",
           [](const std::string& page) {
             const PageResult result =
                 CleanPage(page, ParseRecipe("--delete <B>\n", "r"), LineEnds::Cr);
             EXPECT_EQ(result.outcome, PageOutcome::Failed);
             return result.reason;
           }},
      };
  for (const auto& [name, write] : writers) {
    TempDir dir;
    gPage = dir / "page.htm";
    WriteBytes(gPage, "<B>a</B>\r\n");
    tarmelin::testing::SetSaveStepHook(ChangeThePageInPlace);
    const std::string said = write(gPage);
    tarmelin::testing::SetSaveStepHook(nullptr);
    EXPECT_NE(said.find("changed meanwhile"), std::string::npos) << name << ": " << said;
    EXPECT_EQ(ReadBytes(gPage), "<I>a</B>\r\n") << name;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"page.htm"}) << name;
  }
}

}  // namespace
}  // namespace tarmelin
