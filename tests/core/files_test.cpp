// Where files go: names of backups and preview copies, the working folder,
// writing a document, and saving without ever losing the page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
#include "core/files_testing.h"
#include "core/reading.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Puts the process back into the folder it was in.
class CwdGuard {
 public:
  CwdGuard() : saved_(fs::current_path()) {}
  ~CwdGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(FileNamesTest, BackupNameAppendsToTheNameAsGiven) {
  EXPECT_EQ(BackupName("site/index.htm"), "site/index.htm_bak");
  EXPECT_EQ(BackupName("  index.htm "), "  index.htm _bak");
  EXPECT_EQ(BackupName(""), "_bak");
}

TEST(FileNamesTest, FileNamePartFollowsTheLastSlash) {
  struct Row {
    std::string path, part;
  };
  const Row rows[] = {
      {"site/index.htm", "index.htm"},
      {"/a/b/c.htm", "c.htm"},
      {"index.htm", "index.htm"},
      {"dir/", ""},
      {"/", ""},
      {"", ""},
      {"C:\\site\\index.htm", "C:\\site\\index.htm"},
      {"C:index.htm", "C:index.htm"},
  };
  for (const Row& r : rows) EXPECT_EQ(std::string(FileNamePart(r.path)), r.part) << Escape(r.path);
}

TEST(FileNamesTest, TempFolderAndPreviewPathJoinAsTexts) {
  EXPECT_EQ(TempFolder("/tools"), "/tools/temp");
  EXPECT_EQ(TempFolder("/"), "//temp");  // nothing is normalised
  EXPECT_EQ(TempFolder(""), "/temp");
  struct Row {
    std::string workDir, text, path;
  };
  const Row rows[] = {
      {"/tools", "  /site/index.htm ", "/tools/temp/~index.htm"},  // the text is trimmed
      {"/tools", "index.htm", "/tools/temp/~index.htm"},
      {"/tools", "site/", "/tools/temp/~"},
      {"/tools", "", "/tools/temp/~"},
      {"/tools", " a b.htm\t", "/tools/temp/~a b.htm"},
      {"/", "x.htm", "//temp/~x.htm"},
      {"/tools", "C:\\site\\i.htm", "/tools/temp/~C:\\site\\i.htm"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PreviewPath(r.workDir, r.text), r.path) << Escape(r.workDir) << " " << Escape(r.text);
}

// ---------------------------------------------------------------------------

TEST(WorkingFolderTest, IsTheCurrentDirectoryWhateverItsLength) {
  CwdGuard guard;
  TempDir dir;
  const std::string real = fs::canonical(dir.path()).string();
  fs::current_path(real);
  EXPECT_EQ(WorkingFolder(), real);

  // Well past 256 bytes.
  std::string deep = real;
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::current_path(deep);
  ASSERT_GT(deep.size(), 400u);
  EXPECT_EQ(WorkingFolder(), deep);
}

TEST(WorkingFolderTest, FallsBackToTheTemporaryFolder) {
  CwdGuard guard;
  TempDir dir;
  const std::string gone = dir / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  fs::remove(gone);  // the current directory can no longer be read
  const std::string folder = WorkingFolder();
  EXPECT_EQ(folder, fs::temp_directory_path().string());
}

TEST(EnsureTempFolderTest, CreatesOnlyAMissingFolder) {
  TempDir dir;
  EnsureTempFolder(dir.path());
  ASSERT_TRUE(fs::is_directory(dir / "temp"));
  WriteBytes(dir / "temp/~old.htm", "x");
  EnsureTempFolder(dir.path());
  EXPECT_EQ(ReadBytes(dir / "temp/~old.htm"), "x");

  // A file of that name is no folder; it is left as it is, and nothing is
  // reported.
  TempDir other;
  WriteBytes(other / "temp", "file");
  EnsureTempFolder(other.path());
  EXPECT_EQ(ReadBytes(other / "temp"), "file");

  // Only one level is created.
  EnsureTempFolder(dir / "missing/deeper");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// ---------------------------------------------------------------------------

TEST(WriteDocumentTest, WritesEachLineWithCrLf) {
  TempDir dir;
  const std::string path = dir / "out.htm";
  WriteDocument({"a", "b"}, path);
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
  WriteDocument({"\xD0\xB0\n", "", "<B>"}, path);
  EXPECT_EQ(ReadBytes(path), "\xD0\xB0\n\r\n\r\n<B>\r\n");
  WriteDocument({}, path);  // replaces the whole content
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteDocumentTest, WritesLongDocumentsWhole) {
  TempDir dir;
  Document doc;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    doc.push_back(std::string(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26)));
    want += doc.back() + "\r\n";
  }
  doc.push_back(std::string(3 << 20, 'L'));  // one line larger than any batch
  want += doc.back() + "\r\n";
  WriteDocument(doc, dir / "long.htm");
  EXPECT_TRUE(ReadBytes(dir / "long.htm") == want);
}

TEST(WriteDocumentTest, FailureNamesTheFile) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  for (const std::string& path : {dir / "folder", dir / "missing/out.htm", std::string()}) {
    try {
      WriteDocument({"a"}, path);
      ADD_FAILURE() << "no IoError for " << Escape(path);
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), path);
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(WritePreviewTest, WritesTheCopyUnderTheTempFolder) {
  TempDir dir;
  EnsureTempFolder(dir.path());
  const std::string path = WritePreview({"<B>x</B>"}, dir.path(), "  pages/index.htm ");
  EXPECT_EQ(path, dir.path() + "/temp/~index.htm");
  EXPECT_EQ(ReadBytes(path), "<B>x</B>\r\n");
  WritePreview({"y"}, dir.path(), "other/index.htm");  // replaces the earlier copy
  EXPECT_EQ(ReadBytes(path), "y\r\n");
  EXPECT_EQ(WritePreview({}, dir.path(), ""), dir.path() + "/temp/~");
  EXPECT_EQ(fs::file_size(dir.path() + "/temp/~"), 0u);
}

TEST(WritePreviewTest, MissingTempFolderIsAnIoError) {
  TempDir dir;
  try {
    WritePreview({"x"}, dir.path(), "index.htm");
    ADD_FAILURE() << "no IoError";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), dir.path() + "/temp/~index.htm");
  }
}

// ---------------------------------------------------------------------------

TEST(SaveWithBackupTest, FirstSaveKeepsThePageAsBackupLaterSavesLeaveIt) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "<P>old</P>\r\n");
  SaveWithBackup({"<P>new</P>"}, page);
  EXPECT_EQ(ReadBytes(page), "<P>new</P>\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<P>old</P>\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm", "index.htm_bak"}));  // no temporary file left

  SaveWithBackup({"<P>newer</P>", "x"}, page);
  EXPECT_EQ(ReadBytes(page), "<P>newer</P>\r\nx\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<P>old</P>\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm", "index.htm_bak"}));
}

TEST(SaveWithBackupTest, AMissingPageIsWrittenNewWithoutBackup) {
  TempDir dir;
  const std::string page = dir / "new.htm";
  SaveWithBackup({"a", "b"}, page);
  EXPECT_EQ(ReadBytes(page), "a\r\nb\r\n");
  EXPECT_EQ(dir.Names(), (Names{"new.htm"}));
}

TEST(SaveWithBackupTest, AnEmptyDocumentGivesZeroBytes) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  SaveWithBackup({}, page);
  EXPECT_EQ(fs::file_size(page), 0u);
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
}

TEST(SaveWithBackupTest, AnExistingFileOfTheBackupNameIsNeverReplaced) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "page\r\n");
  WriteBytes(page + "_bak", "someone else's file");
  SaveWithBackup({"new"}, page);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "someone else's file");
}

TEST(SaveWithBackupTest, SavingOntoAFolderFailsAndLeavesEverything) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  fs::create_directory(page);
  WriteBytes(page + "/inside.htm", "x");
  try {
    SaveWithBackup({"a"}, page);
    ADD_FAILURE() << "no IoError";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), page);
  }
  EXPECT_TRUE(fs::is_directory(page));
  EXPECT_EQ(ReadBytes(page + "/inside.htm"), "x");
  EXPECT_EQ(dir.Names(), (Names{"index.htm"}));
}

TEST(SaveWithBackupTest, FailuresNameTheFileAndCreateNothing) {
  TempDir dir;
  for (const std::string& name : {std::string(), dir / "missing/index.htm"}) {
    try {
      SaveWithBackup({"a"}, name);
      ADD_FAILURE() << "no IoError for " << Escape(name);
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), name);
    }
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(SaveWithBackupTest, AReadOnlyFolderLeavesThePageAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_THROW(SaveWithBackup({"new"}, page), IoError);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm"}));
}

TEST(SaveWithBackupTest, ANameHoldingANulByteIsRefused) {
  // The system would cut the name at the NUL and save over "page.htm"
  // without a backup.
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "old\r\n");
  const std::string name = page + std::string(1, '\0') + "x";
  EXPECT_THROW(SaveWithBackup({"new"}, name), IoError);
  EXPECT_THROW(WriteDocument({"new"}, name), IoError);
  EXPECT_THROW(ReadPage(name), IoError);
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm"}));
}

TEST(SaveWithBackupTest, AnExceptionWhileWritingLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "old\r\n");
  tarmelin::testing::SetWriteFunction(
      [](int, const void*, std::size_t) -> ssize_t { throw std::bad_alloc(); });
  EXPECT_THROW(SaveWithBackup({"new"}, page), std::bad_alloc);
  tarmelin::testing::SetWriteFunction(nullptr);
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm"}));
}

// A page nobody may write stays as it is, for the superuser too.
TEST(SaveWithBackupTest, AReadOnlyPageIsNotReplaced) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  ASSERT_EQ(::chmod(page.c_str(), 0444), 0);
  try {
    SaveWithBackup({"new"}, page);
    ADD_FAILURE() << "a read-only page was replaced";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), page);
  }
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm"}));
}

TEST(SaveWithBackupTest, KeepsThePagesPermissions) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  SaveWithBackup({"new"}, page);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SaveWithBackupTest, ALinkStaysALinkToTheSavedPage) {
  TempDir dir;
  const std::string target = dir / "real.htm";
  const std::string link = dir / "link.htm";
  WriteBytes(target, "old\r\n");
  fs::create_symlink(target, link);
  SaveWithBackup({"new"}, link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(ReadBytes(link + "_bak"), "old\r\n");
}

TEST(SaveWithBackupTest, ARelativeNameIsSavedInTheCurrentFolder) {
  CwdGuard guard;
  TempDir dir;
  fs::current_path(dir.path());
  WriteBytes("page.htm", "old\r\n");
  SaveWithBackup({"new"}, "page.htm");
  EXPECT_EQ(ReadBytes(dir / "page.htm"), "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "page.htm_bak"), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm", "page.htm_bak"}));
}

TEST(SaveWithBackupTest, ANameWithBlanksIsUsedAsGiven) {
  TempDir dir;
  const std::string page = dir / " index.htm ";
  WriteBytes(page, "old\r\n");
  SaveWithBackup({"new"}, page);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{" index.htm ", " index.htm _bak"}));
}

}  // namespace
}  // namespace tarmelin
