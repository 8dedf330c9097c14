// One recipe over a folder: which pages are picked, and what cleaning each
// does to the files: a changed page saved with its backup, an unchanged one
// never touched, a failed one left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/run/batch.h"
#include "core/steps/recipe.h"
#include "core/steps/steps.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::EscapeList;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(NamePatternsTest, SplitAtSemicolonsAndTrimmed) {
  struct Row {
    std::string text;
    Names patterns;
  };
  const Row rows[] = {
      {"*.htm;*.html;*.shtml", {"*.htm", "*.html", "*.shtml"}},
      {" *.htm ; *.html ;", {"*.htm", "*.html"}},
      {";;", {}},
      {"", {}},
      {"index.htm", {"index.htm"}},
  };
  for (const Row& r : rows) EXPECT_EQ(SplitNamePatterns(r.text), r.patterns) << Escape(r.text);
}

TEST(NamePatternsTest, NamesMatchAsGlobsDo) {
  const Names patterns = SplitNamePatterns("*.htm;*.html");
  EXPECT_TRUE(NameMatches(patterns, "index.htm"));
  EXPECT_TRUE(NameMatches(patterns, "INDEX.HTML"));
  EXPECT_FALSE(NameMatches(patterns, "index.htm_bak"));  // a backup is no page
  EXPECT_FALSE(NameMatches(patterns, "notes.txt"));
  EXPECT_FALSE(NameMatches({}, "index.htm"));
}

// The folder's name, then the path below it.
Names Below(const TempDir& dir, const Names& relative) {
  Names paths;
  for (const std::string& r : relative) paths.push_back(dir / r);
  return paths;
}

TEST(ListPagesTest, SubfoldersTooInByteOrderLinksToFoldersNotFollowed) {
  TempDir outside;
  WriteBytes(outside / "far.htm", "far\r\n");
  fs::create_directories(outside.path() + "/linked");
  WriteBytes(outside / "linked/hidden.htm", "x\r\n");

  TempDir dir;
  fs::create_directories(dir.path() + "/sub/deeper");
  fs::create_directories(dir.path() + "/sub.htm");  // a folder, whatever its name
  WriteBytes(dir / "b.htm", "b");
  WriteBytes(dir / "A.HTML", "a");
  WriteBytes(dir / "a.htm_bak", "old");
  WriteBytes(dir / "notes.txt", "t");
  WriteBytes(dir / "sub/c.shtml", "c");
  WriteBytes(dir / "sub/deeper/d.htm", "d");
  WriteBytes(dir / "sub.htm/e.htm", "e");
  fs::create_directory_symlink(outside.path() + "/linked", dir.path() + "/folder-link");
  fs::create_directory_symlink(outside.path() + "/linked", dir.path() + "/folder-link.htm");
  fs::create_symlink(outside / "far.htm", dir / "far-link.htm");
  fs::create_symlink(dir / "b.htm", dir / "z-same-as-b.htm");
  fs::create_symlink(dir / "missing.htm", dir / "dangling.htm");
  fs::create_hard_link(dir / "sub/c.shtml", dir / "sub/hard.shtml");

  const FolderPages found = ListPages(dir.path(), SplitNamePatterns("*.htm;*.html;*.shtml"));
  EXPECT_EQ(found.pages,
            Below(dir, {"A.HTML", "b.htm", "dangling.htm", "far-link.htm", "sub.htm/e.htm",
                        "sub/c.shtml", "sub/deeper/d.htm", "sub/hard.shtml"}))
      << EscapeList(found.pages);
  EXPECT_TRUE(found.unreadable.empty());

  // A trailing slash on the folder gives no doubled one.
  EXPECT_EQ(ListPages(dir.path() + "/", SplitNamePatterns("*.txt")).pages,
            Below(dir, {"notes.txt"}));
}

TEST(ListPagesTest, AFolderThatCannotBeListedIsAnError) {
  TempDir dir;
  WriteBytes(dir / "page.htm", "p");
  const Names any = {"*"};
  EXPECT_THROW(ListPages(dir / "missing", any), IoError);
  EXPECT_THROW(ListPages(dir / "page.htm", any), IoError);
  EXPECT_TRUE(ListPages(dir.path(), Names{}).pages.empty());
}

struct FileState {
  ino_t inode = 0;
  timespec modified{};
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

bool SameState(const FileState& a, const FileState& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec;
}

// What `tarmelin-cli clean --recipe` makes of the page.
std::string Cleaned(const std::string& page, const Recipe& recipe) {
  Document doc = ReadPage(page);
  RunSteps(doc, recipe.steps, recipe.paragraphToBreak);
  return SerializeDocument(doc);
}

const Recipe kRecipe =
    ParseRecipe("--br\n--delete '<FONT*'\n--delete </FONT>\n--replace <b> <strong>\n", "r");

TEST(CleanPageTest, AChangedPageIsSavedWithTheBackupOfItsFirstSave) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  const std::string original = "<FONT SIZE=2>Hi</FONT>\n<p>x</P>\r\n\r\n<b>y\r\n";
  WriteBytes(page, original);
  const std::string expected = Cleaned(page, kRecipe);

  EXPECT_EQ(CleanPage(page, kRecipe, LineEnds::Cr).outcome, PageOutcome::Changed);
  EXPECT_EQ(ReadBytes(page), expected) << Escape(ReadBytes(page));
  EXPECT_EQ(ReadBytes(BackupName(page)), original);

  // The page cleaned again is unchanged by this recipe; one that still
  // changes it saves again and keeps the first backup.
  EXPECT_EQ(CleanPage(page, kRecipe, LineEnds::Cr).outcome, PageOutcome::Unchanged);
  const Recipe more = ParseRecipe("--replace x xx\n", "r");
  EXPECT_EQ(CleanPage(page, more, LineEnds::Cr).outcome, PageOutcome::Changed);
  EXPECT_EQ(ReadBytes(BackupName(page)), original);
}

// A page whose bytes the steps leave as they are is not rewritten: same
// file, same time, no backup. The bytes decide, as for clean --save: a
// blank line, a lone CR line end or a missing last line end make a page that
// a save changes.
TEST(CleanPageTest, OnlyAPageWhoseBytesStayIsLeftUntouched) {
  struct Row {
    const char* bytes;
    PageOutcome outcome;
  };
  const Row rows[] = {
      {"<p>plain</p>\r\n<i>x</i>\r\n", PageOutcome::Unchanged},
      {"", PageOutcome::Unchanged},
      {"<p>plain</p>\r\n\r\n<i>x</i>\r\n", PageOutcome::Changed},
      {"<p>plain</p>\r<i>x</i>\r\n", PageOutcome::Changed},
      {"<p>plain</p>\r\n<i>x</i>", PageOutcome::Changed},
      {"<p>plain</p>\n\r\n\r\n<i>x</i>", PageOutcome::Changed},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string page = dir / "page.htm";
    WriteBytes(page, r.bytes);
    const FileState before = StateOf(page);
    const std::string expected = Cleaned(page, kRecipe);
    EXPECT_EQ(CleanPage(page, kRecipe, LineEnds::Cr).outcome, r.outcome) << Escape(r.bytes);
    EXPECT_EQ(ReadBytes(page), expected) << Escape(r.bytes);
    if (r.outcome == PageOutcome::Unchanged) {
      EXPECT_TRUE(SameState(StateOf(page), before)) << Escape(r.bytes);
      EXPECT_EQ(dir.Names(), Names{"page.htm"}) << Escape(r.bytes);
    } else {
      EXPECT_EQ(ReadBytes(BackupName(page)), r.bytes) << Escape(r.bytes);
    }
  }
}

// A Unix page keeps its LF line ends; a page with any CR is read and
// written by the classic rule, unless the classic rule is asked for.
TEST(CleanPageTest, LineEndsAreKeptAsRead) {
  TempDir dir;
  struct Row {
    const char* original;
    LineEnds ends;
    const char* saved;
  } const rows[] = {
      {"<b>x</b>\n<i>y</i>\n", LineEnds::Auto, "<strong>x</b>\n<i>y</i>\n"},
      {"<b>x</b>\r\n<i>y\n</i>\r\n", LineEnds::Auto, "<strong>x</b>\r\n<i>y\n</i>\r\n"},
      {"<b>x</b>\n<i>y</i>\n", LineEnds::Cr, "<strong>x</b>\n<i>y</i>\n\r\n"},
  };
  for (const Row& row : rows) {
    const std::string page = dir / "page.htm";
    WriteBytes(page, row.original);
    EXPECT_EQ(CleanPage(page, ParseRecipe("--replace <b> <strong>\n", "r"), row.ends).outcome,
              PageOutcome::Changed);
    EXPECT_EQ(ReadBytes(page), row.saved) << Escape(row.original);
    std::filesystem::remove(BackupName(page));
  }
}

TEST(CleanPageTest, AFailureLeavesThePageAsItWasAndSaysWhy) {
  TempDir dir;
  const PageResult missing = CleanPage(dir / "missing.htm", kRecipe, LineEnds::Cr);
  EXPECT_EQ(missing.outcome, PageOutcome::Failed);
  EXPECT_EQ(missing.reason, "No such file or directory");

  const std::string locked = dir / "locked.htm";
  WriteBytes(locked, "<b>x</b>\r\n");
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const PageResult refused = CleanPage(locked, kRecipe, LineEnds::Cr);
  EXPECT_EQ(refused.outcome, PageOutcome::Failed);
  EXPECT_EQ(refused.reason, "Permission denied");
  EXPECT_EQ(ReadBytes(locked), "<b>x</b>\r\n");
  EXPECT_FALSE(Exists(BackupName(locked)));
}

}  // namespace
}  // namespace tarmelin
