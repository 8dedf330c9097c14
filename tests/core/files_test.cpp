// Where files go: names of backups and preview copies, the working folder,
// writing a document, and saving without ever losing the page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/page/reading.h"
#include "core/text/errors.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::Exists;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Puts the process back into the folder it was in.
class CwdGuard {
 public:
  // Throws if the current folder cannot be read, so a guard has to be built while the process
  // still stands in a real one, before a test moves away or removes anything.
  CwdGuard() : saved_(fs::current_path()) {}
  // The throwing form of current_path inside a destructor would end the process if it failed, so
  // the saved folder must outlive the guard.
  ~CwdGuard() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// The suffix goes on the text exactly as it stands: blanks are neither trimmed nor moved, so "
// index.htm " keeps its trailing blank before "_bak". The save tests rely on this when they look
// for page + "_bak".
TEST(FileNamesTest, BackupNameAppendsToTheNameAsGiven) {
  EXPECT_EQ(BackupName("site/index.htm"), "site/index.htm_bak");
  EXPECT_EQ(BackupName("  index.htm "), "  index.htm _bak");
  EXPECT_EQ(BackupName(""), "_bak");
}

TEST(FileNamesTest, FileNamePartFollowsTheLastSlash) {
  struct Row {
    std::string path, part;
  };
  // Only "/" separates. A path ending in a slash has an empty last part, and one without a slash
  // is its own last part. Backslashes and drive letters are ordinary characters here, so
  // "C:\\site\\index.htm" comes back whole.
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
  // The order is trim, take the part after the last slash, then prefix "/temp/~". "
  // /site/index.htm " becomes "/site/index.htm", then "index.htm", then "/tools/temp/~index.htm".
  // Blanks inside a name stay, and a text with no name part leaves the bare "~".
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
  // Declared before the TempDir, so it is destroyed after it, and the process returns to its old
  // folder last of all.
  CwdGuard guard;
  TempDir dir;
  // The system reports the current directory with links resolved. The scratch path may itself lead
  // through a link, so it is resolved first to make the two texts comparable.
  const std::string real = fs::canonical(dir.path()).string();
  fs::current_path(real);
  EXPECT_EQ(WorkingFolder(), real);

  // Well past 256 bytes.
  std::string deep = real;
  // Each round adds a slash and 40 letters, so twelve rounds add 492 bytes. Every single name
  // stays far below the 255-byte limit for one component; only the whole path is long.
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::current_path(deep);
  // Makes sure the path is as long as the test needs; with a short one the next check would prove
  // nothing about length.
  ASSERT_GT(deep.size(), 400u);
  EXPECT_EQ(WorkingFolder(), deep);
}

TEST(WorkingFolderTest, FallsBackToTheTemporaryFolder) {
  // Must come before the folder is removed: once it is gone, asking for the current path throws
  // and there would be nothing to return to.
  CwdGuard guard;
  TempDir dir;
  const std::string gone = dir / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // Linux lets an empty directory be removed while a process stands in it. The process then has a
  // current directory without a name, which is the failure WorkingFolder has to get over without
  // throwing.
  fs::remove(gone);  // the current directory can no longer be read
  const std::string folder = WorkingFolder();
  EXPECT_EQ(folder, fs::temp_directory_path().string());
}

TEST(EnsureTempFolderTest, CreatesOnlyAMissingFolder) {
  TempDir dir;
  EnsureTempFolder(dir.path());
  ASSERT_TRUE(fs::is_directory(dir / "temp"));
  // A marker inside the folder: if the second call recreated or emptied the folder, the marker
  // would be gone.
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
  WriteDocument({"a", "b"}, path, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
  // A line feed inside a line is content and passes through; the writer adds CR LF after it. The
  // empty line in the middle therefore shows up as a bare CR LF, and nothing is dropped or merged.
  WriteDocument({"\xD0\xB0\n", "", "<B>"}, path, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(path), "\xD0\xB0\n\r\n\r\n<B>\r\n");
  // No lines means no bytes at all: there is no closing CR LF for an empty document, and the
  // earlier, longer content must be cut off, not just overwritten from the start.
  WriteDocument({}, path, {}, LineEnds::Cr);  // replaces the whole content
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(WriteDocumentTest, WritesLongDocumentsWhole) {
  TempDir dir;
  Document doc;
  std::string want;
  // Lengths run from 0 to 699 and start again, so empty lines are mixed with long ones and line
  // ends fall at ever different offsets. Together the 5000 lines come to about 1.7 million bytes,
  // so pieces lost or doubled between writes would show.
  for (int i = 0; i < 5000; ++i) {
    doc.push_back(std::string(static_cast<std::size_t>(i % 700), static_cast<char>('a' + i % 26)));
    want += std::string(doc.back()) + "\r\n";
  }
  doc.push_back(std::string(3 << 20, 'L'));  // one line larger than any batch
  want += std::string(doc.back()) + "\r\n";
  WriteDocument(doc, dir / "long.htm", {}, LineEnds::Cr);
  // A plain truth check, because EXPECT_EQ would print both texts, several megabytes each, when
  // they differ.
  EXPECT_TRUE(ReadBytes(dir / "long.htm") == want);
}

TEST(WriteDocumentTest, FailureNamesTheFile) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  // Three ways to fail: the name is a folder, its parent does not exist, or it is empty. In each
  // the error must carry the path exactly as the caller gave it, even the empty one.
  for (const std::string& path : {dir / "folder", dir / "missing/out.htm", std::string()}) {
    try {
      WriteDocument({"a"}, path, {}, LineEnds::Cr);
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
  // Only the last part of the trimmed text counts for the copy's name, so "pages" is dropped and
  // need not exist under the temp folder.
  const std::string path = WritePreview({"<B>x</B>"}, dir.path(), "  pages/index.htm ");
  EXPECT_EQ(path, dir.path() + "/temp/~index.htm");
  EXPECT_EQ(ReadBytes(path), "<B>x</B>\r\n");
  // Pages of the same name from different folders share one copy: "pages/index.htm" and
  // "other/index.htm" both map to "~index.htm", and the later one wins.
  WritePreview({"y"}, dir.path(), "other/index.htm");  // replaces the earlier copy
  EXPECT_EQ(ReadBytes(path), "y\r\n");
  EXPECT_EQ(WritePreview({}, dir.path(), ""), dir.path() + "/temp/~");
  EXPECT_EQ(fs::file_size(dir.path() + "/temp/~"), 0u);
}

TEST(WritePreviewTest, MissingTempFolderIsAnIoError) {
  TempDir dir;
  try {
    // Nothing has called EnsureTempFolder here. WritePreview does not make up for that by creating
    // the folder; the caller has to do it first, and the error names the copy that could not be
    // written, not the folder.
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
  SaveWithBackup({"<P>new</P>"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "<P>new</P>\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<P>old</P>\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm", "index.htm_bak"}));  // no temporary file left

  // The backup name is taken now, so this save makes none. The backup therefore keeps the bytes
  // from before the first save; "<P>new</P>" from the save in between is kept nowhere.
  SaveWithBackup({"<P>newer</P>", "x"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "<P>newer</P>\r\nx\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "<P>old</P>\r\n");
  EXPECT_EQ(dir.Names(), (Names{"index.htm", "index.htm_bak"}));
}

TEST(SaveWithBackupTest, AMissingPageIsWrittenNewWithoutBackup) {
  TempDir dir;
  const std::string page = dir / "new.htm";
  SaveWithBackup({"a", "b"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "a\r\nb\r\n");
  EXPECT_EQ(dir.Names(), (Names{"new.htm"}));
}

TEST(SaveWithBackupTest, AnEmptyDocumentGivesZeroBytes) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  SaveWithBackup({}, page, {}, LineEnds::Cr);
  EXPECT_EQ(fs::file_size(page), 0u);
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
}

TEST(SaveWithBackupTest, AnExistingFileOfTheBackupNameIsNeverReplaced) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "page\r\n");
  // The save cannot tell an earlier backup from an unrelated file of that name. It treats both
  // alike: the page is saved, and the file under the backup name is left alone.
  WriteBytes(page + "_bak", "someone else's file");
  SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "someone else's file");
}

TEST(SaveWithBackupTest, SavingOntoAFolderFailsAndLeavesEverything) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  fs::create_directory(page);
  // The folder is given content so that a save which cleared or replaced it would be noticed.
  WriteBytes(page + "/inside.htm", "x");
  try {
    SaveWithBackup({"a"}, page, {}, LineEnds::Cr);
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
      SaveWithBackup({"a"}, name, {}, LineEnds::Cr);
      ADD_FAILURE() << "no IoError for " << Escape(name);
    } catch (const IoError& e) {
      EXPECT_EQ(e.file(), name);
    }
  }
  // Neither the temporary file nor the missing parent folder may be left behind by a save that
  // could not start.
  EXPECT_TRUE(dir.Names().empty());
}

TEST(SaveWithBackupTest, AReadOnlyFolderLeavesThePageAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  ::chmod(dir.path().c_str(), 0555);
  // The page itself is still writable; what fails is making a new file beside it. The save must
  // report that and not fall back to writing into the page. The folder's mode is put back
  // afterwards, so that its contents can be read and removed again.
  EXPECT_THROW(SaveWithBackup({"new"}, page, {}, LineEnds::Cr), IoError);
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
  // The NUL is added as a counted string, since a plain literal would end at it. The name is
  // "page.htm", a NUL and "x": longer than the real page's name, yet equal to it for a system call
  // that stops at the NUL.
  const std::string name = page + std::string(1, '\0') + "x";
  EXPECT_THROW(SaveWithBackup({"new"}, name, {}, LineEnds::Cr), IoError);
  EXPECT_THROW(WriteDocument({"new"}, name, {}, LineEnds::Cr), IoError);
  // Reading follows the same rule as writing: otherwise a page could be read under a name that the
  // save then refuses.
  EXPECT_THROW(ReadPageValue(name, LineEnds::Cr, nullptr, {}, false).lines, IoError);
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm"}));
}

TEST(SaveWithBackupTest, AnExceptionWhileWritingLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, "old\r\n");
  // Replaces the call that writes bytes by one that throws. The temporary file exists by then, so
  // only cleanup during unwinding can remove it, and the exception must reach the caller as it is,
  // not turned into an IoError.
  tarmelin::testing::SetWriteFunction(
      [](int, const void*, std::size_t) -> ssize_t { throw std::bad_alloc(); });
  // An EXPECT and not an ASSERT: a failed check must not leave the test before the write function
  // is reset, or later tests would write through the throwing one.
  EXPECT_THROW(SaveWithBackup({"new"}, page, {}, LineEnds::Cr), std::bad_alloc);
  tarmelin::testing::SetWriteFunction(nullptr);
  EXPECT_EQ(ReadBytes(page), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm"}));
}

// A page nobody may write stays as it is, for the superuser too.
TEST(SaveWithBackupTest, AReadOnlyPageIsNotReplaced) {
  TempDir dir;
  const std::string page = dir / "index.htm";
  WriteBytes(page, "old\r\n");
  // Putting a new file in a page's place needs rights on the folder only, and the superuser may
  // write a 0444 file anyway. The system would stop neither, so the save has to look at the page's
  // own mode bits.
  ASSERT_EQ(::chmod(page.c_str(), 0444), 0);
  try {
    SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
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
  SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits besides the nine permission bits. The page is a
  // new file after the save, so its mode stays only because the save carries it over.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SaveWithBackupTest, ALinkStaysALinkToTheSavedPage) {
  TempDir dir;
  const std::string target = dir / "real.htm";
  const std::string link = dir / "link.htm";
  WriteBytes(target, "old\r\n");
  fs::create_symlink(target, link);
  // The new bytes go to the file the link leads to, while the backup name is built from the name
  // the caller gave. It is therefore "link.htm_bak", not "real.htm_bak".
  SaveWithBackup({"new"}, link, {}, LineEnds::Cr);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(ReadBytes(link + "_bak"), "old\r\n");
}

TEST(SaveWithBackupTest, ARelativeNameIsSavedInTheCurrentFolder) {
  CwdGuard guard;
  TempDir dir;
  fs::current_path(dir.path());
  // A name without a slash has no folder part, so both the backup and the temporary file have to
  // be made in the current folder.
  WriteBytes("page.htm", "old\r\n");
  SaveWithBackup({"new"}, "page.htm", {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(dir / "page.htm"), "new\r\n");
  EXPECT_EQ(ReadBytes(dir / "page.htm_bak"), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"page.htm", "page.htm_bak"}));
}

// Saving does not trim, unlike PreviewPath. Trimming here would write a different file,
// "index.htm", and leave the page with the blanks unchanged.
TEST(SaveWithBackupTest, ANameWithBlanksIsUsedAsGiven) {
  TempDir dir;
  const std::string page = dir / " index.htm ";
  WriteBytes(page, "old\r\n");
  SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{" index.htm ", " index.htm _bak"}));
}

// ---------------------------------------------------------------------------
// The bytes after the first 0x1A

TEST(SaveWithBackupTest, WritesThePagesTailBackAfterTheDocument) {
  // Everything from the first 0x1A on stays with the page, whatever it holds.
  struct Row {
    const char* what;
    std::string bytes, saved;
  };
  // In the first row the lines are "<B>a</B>" and "b", and the tail runs from 0x1A to the end. The
  // save closes "b" with CR LF and then appends the tail untouched. The rows with a NUL give their
  // length, 6 and 8 bytes, because the literal would otherwise stop at it. In the last row the
  // blank line is dropped on reading, so it is missing from the saved page.
  const Row rows[] = {
      {"a tail after the last line", "<B>a</B>\r\nb\x1Arest\r\n<I>",
       "<B>a</B>\r\nb\r\n\x1Arest\r\n<I>"},
      {"0x1A first", "\x1A<B>never read</B>\r\n", "\x1A<B>never read</B>\r\n"},
      {"0x1A last", "<B>a</B>\r\n\x1A", "<B>a</B>\r\n\x1A"},
      {"two of them, NUL bytes", std::string("a\x1A\0\x1A\r\n", 6),
       std::string("a\r\n\x1A\0\x1A\r\n", 8)},
      {"no 0x1A", "<B>a</B>\r\n\r\nb", "<B>a</B>\r\nb\r\n"},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string page = dir / "page.htm";
    WriteBytes(page, r.bytes);
    Document doc;
    TagInventory inventory(InventoryOrder::Sorted);
    std::string tail;
    // AnalysePage fills the document and, through the last argument, the tail. Both have to be
    // handed on to the save; a caller that dropped the tail would cut the page at its first 0x1A.
    AnalysePage(page, doc, inventory, LineEnds::Cr, {}, &tail);
    SaveWithBackup(doc, page, tail, LineEnds::Cr);
    EXPECT_EQ(ReadBytes(page), r.saved) << r.what;
    // The backup holds the page's raw bytes, not the document written out again: in the first row
    // it has no CR LF after "b".
    EXPECT_EQ(ReadBytes(page + "_bak"), r.bytes) << r.what;
    // Read again, the page gives the same document and the same tail.
    const Page again = ReadPageValue(page, LineEnds::Cr, nullptr, {}, false);
    EXPECT_EQ(again.lines, doc) << r.what;
    EXPECT_EQ(again.tail, tail) << r.what;
  }
}

TEST(WriteDocumentTest, TheTailFollowsTheLastLine) {
  TempDir dir;
  WriteDocument({"a", "b"}, dir / "out.htm", "\x1Az", LineEnds::Cr);
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "a\r\nb\r\n\x1Az");
  // With no lines the tail alone makes up the file, and no CR LF is put before it.
  CommitDocument({}, "\x1A", LineEnds::Cr, dir / "out.htm", {});
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "\x1A");
}

// ---------------------------------------------------------------------------
// The temporary file and what the page keeps beside its bytes

// The mode, owner and group of the save's temporary file when it was
// created, before any byte of the new page was in it.
struct TempSeen {
  bool seen = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  // Starts at -1 so that a file which was never looked at cannot pass for the empty file the tests
  // expect.
  off_t size = -1;
  std::string userAttribute;
};
// The step hook receives only the name of the step, so the folder to look in and what was found
// there pass through these two globals. The fixture's SetUp sets both anew for each test.
std::string gFolder;
TempSeen gSeen;

void LookAtTheTemporaryFile(const char* step) {
  if (std::string(step) != "temp-created") return;
  for (const auto& e : fs::directory_iterator(gFolder)) {
    const std::string name = e.path().filename().string();
    // The temporary file is recognised by this part of its name. The page and its backup stand in
    // the same folder and must not be measured in its place.
    if (name.find(".tarmelin-") == std::string::npos) continue;
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    gSeen = {true, st.st_mode & 07777, st.st_uid, st.st_gid, st.st_size, {}};
    char value[64];
    // The value comes without a closing NUL, so its returned length is used. A missing attribute
    // gives -1 and leaves the text empty.
    const ssize_t n = ::getxattr(e.path().c_str(), "user.tarmelin.note", value, sizeof value);
    if (n > 0) gSeen.userAttribute.assign(value, static_cast<std::size_t>(n));
  }
}

class SaveAttributes : public ::testing::Test {
 protected:
  void SetUp() override {
    gFolder = dir_.path();
    gSeen = {};
    tarmelin::testing::SetSaveStepHook(LookAtTheTemporaryFile);
  }
  // The hook belongs to the whole process. Left in place, it would go on looking into this test's
  // folder during saves made by later tests.
  void TearDown() override { tarmelin::testing::SetSaveStepHook(nullptr); }

  // Whether this file system keeps user extended attributes.
  bool UserAttributesWork() {
    // The probe is made in the test's own folder because support for these attributes depends on
    // the file system that holds the file. It is removed again so that it is not taken for a
    // leftover of the save.
    const std::string probe = dir_ / "probe";
    WriteBytes(probe, "");
    const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(probe);
    return ok;
  }

  TempDir dir_;
};

TEST_F(SaveAttributes, TheTemporaryFileHasThePagesModeBeforeAnyByte) {
  // With no umask a plain create would make it 0666, open to everyone while
  // the cleaned page goes in.
  const mode_t before = ::umask(0);
  // The third value is 0644, and the last carries the set-group-id bit. With the umask at 0 each
  // mode seen must come from the page itself, as no mask could produce it by chance.
  for (const mode_t mode : {0600u, 0640u, 0444u | 0200u, 02755u}) {
    const std::string page = dir_ / "page.htm";
    WriteBytes(page, "old\r\n");
    ASSERT_EQ(::chmod(page.c_str(), mode), 0);
    // Cleared in every round, otherwise a save that never reached the hook would pass on what the
    // round before had seen.
    gSeen = {};
    SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    ASSERT_TRUE(gSeen.seen);
    EXPECT_EQ(gSeen.size, 0) << "bytes were written before the mode was set";
    EXPECT_EQ(gSeen.mode, mode) << std::oct << mode;
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    fs::remove(page);
    // The next round must find the backup name free, so that it runs the same path as the first.
    fs::remove(page + "_bak");
  }
  // A new page gets what a plain create gives it.
  ::umask(027);
  // There is no page to take a mode from, so the usual rule holds: 0666 with the bits of 027
  // removed is 0640.
  SaveWithBackup({"new"}, dir_ / "new.htm", {}, LineEnds::Cr);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "new.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ::umask(before);
}

TEST_F(SaveAttributes, OwnerGroupAndUserAttributesGoOnBeforeTheBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs the superuser";
  if (!UserAttributesWork()) GTEST_SKIP() << "this file system keeps no user extended attributes";
  const std::string page = dir_ / "page.htm";
  WriteBytes(page, "old\r\n");
  // The owner and group numbers differ by one so that a mix-up of the two would be noticed.
  ASSERT_EQ(::chown(page.c_str(), 54321, 54322), 0);
  ASSERT_EQ(::chmod(page.c_str(), 0664), 0);
  ASSERT_EQ(::setxattr(page.c_str(), "user.tarmelin.note", "kept", 4, 0), 0);
  SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
  ASSERT_TRUE(gSeen.seen);
  EXPECT_EQ(gSeen.size, 0);
  EXPECT_EQ(gSeen.uid, 54321u);
  EXPECT_EQ(gSeen.gid, 54322u);
  EXPECT_EQ(gSeen.mode, 0664u);
  // Found at the moment the file was still empty, so the attribute was copied before the text and
  // not added once the page was complete.
  EXPECT_EQ(gSeen.userAttribute, "kept");
  struct stat st {};
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 54321u);
  EXPECT_EQ(st.st_gid, 54322u);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
}

// An access list as the kernel keeps it: a version, then (tag, permissions,
// id) entries sorted by tag.
std::string AccessList(
    std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string bytes;
  // Writes the n low bytes of v, lowest first. The entry {0x02, 4, 54321} becomes 02 00 04 00 31
  // D4 00 00, since 54321 is 0xD431. Each entry takes 8 bytes after the 4-byte version, so the
  // list of five used below is 44 bytes long.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const auto& [tag, perm, id] : entries) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return bytes;
}

// Reads the attribute of the name itself without following a link. No value and an attribute with
// an empty value stay distinct: the first gives nullopt. A value over 256 bytes makes the call
// fail and also counts as none.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

TEST_F(SaveAttributes, ThePageAndItsBackupKeepUserAttributesAndTheAccessList) {
  if (!UserAttributesWork()) GTEST_SKIP() << "this file system keeps no user extended attributes";
  // owner rw, user 54321 r, group r, mask r, others nothing
  const std::string acl = AccessList({{0x01, 6, 0xffffffff},
                                      {0x02, 4, 54321},
                                      {0x04, 4, 0xffffffff},
                                      {0x10, 4, 0xffffffff},
                                      {0x20, 0, 0xffffffff}});
  // A page with one name gets its backup as a second name, one with two
  // names a copy: both carry the attributes.
  for (const bool hardLinked : {false, true}) {
    TempDir dir;
    const std::string page = dir / "page.htm";
    WriteBytes(page, "old\r\n");
    if (hardLinked) {
      // The second name raises the link count to 2, which is what makes the save copy the page for
      // its backup instead of giving the old file another name.
      ASSERT_EQ(::link(page.c_str(), (dir / "other.htm").c_str()), 0);
    }
    ASSERT_EQ(::setxattr(page.c_str(), "user.tarmelin.note", "kept", 4, 0), 0);
    // Set after the file is made, because this also rewrites its mode bits from the list: 6 for
    // the owner, 4 from the mask, 0 for others, which gives the 0640 checked below.
    if (::setxattr(page.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
      GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
    }
    SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    for (const std::string& file : {page, page + "_bak"}) {
      EXPECT_EQ(Attribute(file, "user.tarmelin.note"), "kept") << file;
      EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl) << file;
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0640u) << file;  // the group bits are the list's mask
    }
    EXPECT_EQ(ReadBytes(page), "new\r\n");
    EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
  }
}

TEST(SaveWithBackupTest, AHardLinkedPagesBackupIsACopyOfItsOwn) {
  // Were the backup a third name of the page, an edit through the other
  // name would change the backup.
  TempDir dir;
  const std::string page = dir / "page.htm";
  const std::string other = dir / "other.htm";
  WriteBytes(page, "old\r\n");
  ASSERT_EQ(::link(page.c_str(), other.c_str()), 0);
  SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
  struct stat backup {
  }, through{};
  ASSERT_EQ(::stat((page + "_bak").c_str(), &backup), 0);
  ASSERT_EQ(::stat(other.c_str(), &through), 0);
  // A different inode shows that the backup is a file of its own, and the link count of 1 that no
  // other name leads to it. The old file lives on under "other.htm" alone.
  EXPECT_NE(backup.st_ino, through.st_ino);
  EXPECT_EQ(backup.st_nlink, 1u);
  WriteBytes(other, "edited through the other name\r\n");
  EXPECT_EQ(ReadBytes(page + "_bak"), "old\r\n");
  EXPECT_EQ(dir.Names(), (Names{"other.htm", "page.htm", "page.htm_bak"}));
}

// ---------------------------------------------------------------------------
// What stands under the backup name

TEST(SaveWithBackupTest, SaysWhyNoBackupWasMadeWhenTheNameIsTakenByANonFile) {
  struct Row {
    const char* what;
    // Puts something under the backup name before the save. It gets the scratch folder too,
    // because some rows need a second file or folder for a link to lead to.
    std::function<void(const TempDir&, const std::string& backup)> make;
    std::string reason;  // after the backup name; "" for an earlier backup
  };
  const Row rows[] = {
      {"nothing", [](const TempDir&, const std::string&) {}, ""},
      {"an earlier backup", [](const TempDir&, const std::string& b) { WriteBytes(b, "earlier"); },
       ""},
      // A link is never taken for a backup, wherever it leads: whoever made
      // it chose what the page's old bytes would overwrite or stand for.
      {"a link to an earlier backup",
       [](const TempDir& d, const std::string& b) {
         WriteBytes(d / "kept", "earlier");
         fs::create_symlink(d / "kept", b);
       },
       " is a symbolic link, not followed"},
      {"a link to /dev/null",
       [](const TempDir&, const std::string& b) { fs::create_symlink("/dev/null", b); },
       " is a symbolic link, not followed"},
      {"a dangling link",
       [](const TempDir& d, const std::string& b) { fs::create_symlink(d / "gone", b); },
       " is a symbolic link, not followed"},
      {"a FIFO", [](const TempDir&, const std::string& b) { ::mkfifo(b.c_str(), 0600); },
       " is a FIFO, not a regular file"},
      {"a folder", [](const TempDir&, const std::string& b) { fs::create_directory(b); },
       " is a folder, not a regular file"},
      {"a link to a folder",
       [](const TempDir& d, const std::string& b) {
         fs::create_directory(d / "folder");
         fs::create_symlink(d / "folder", b);
       },
       " is a symbolic link, not followed"},
  };
  for (const Row& r : rows) {
    TempDir dir;
    const std::string page = dir / "page.htm";
    const std::string backup = page + "_bak";
    WriteBytes(page, "old\r\n");
    r.make(dir, backup);
    struct stat before {};
    // Looks at the name itself and not through a link, so a dangling link counts as taken although
    // nothing can be opened there.
    const bool taken = ::lstat(backup.c_str(), &before) == 0;
    const SaveResult result = SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    EXPECT_EQ(ReadBytes(page), "new\r\n") << r.what;
    // An earlier backup and an odd object both mean that no backup is made, and the save succeeds
    // either way. Only the reason tells them apart: empty for a regular file, the backup name plus
    // an explanation for the rest.
    EXPECT_EQ(result.backupMade, !taken) << r.what;
    EXPECT_EQ(result.noBackupReason, r.reason.empty() ? "" : backup + r.reason) << r.what;
    struct stat after {};
    if (taken) {
      // Left exactly as it was.
      ASSERT_EQ(::lstat(backup.c_str(), &after), 0) << r.what;
      // The same inode and mode mean the object was neither replaced nor had its type or
      // permissions changed. For a link this speaks of the link, not of its target.
      EXPECT_EQ(after.st_ino, before.st_ino) << r.what;
      EXPECT_EQ(after.st_mode, before.st_mode) << r.what;
    } else {
      EXPECT_EQ(ReadBytes(backup), "old\r\n");
    }
  }
  // A second save finds its own backup and says nothing.
  TempDir dir;
  WriteBytes(dir / "page.htm", "old\r\n");
  EXPECT_TRUE(SaveWithBackup({"new"}, dir / "page.htm", {}, LineEnds::Cr).backupMade);
  const SaveResult second = SaveWithBackup({"newer"}, dir / "page.htm", {}, LineEnds::Cr);
  EXPECT_FALSE(second.backupMade);
  EXPECT_EQ(second.noBackupReason, "");
  EXPECT_EQ(ReadBytes(dir / "page.htm_bak"), "old\r\n");
}

TEST(SaveWithBackupTest, NamesUpToTheFoldersLimitAreSavedAndWritten) {
  for (const std::size_t length :
       {std::size_t{200}, std::size_t{240}, std::size_t{251}, std::size_t{252}, std::size_t{255}}) {
    TempDir dir;
    const std::string page = dir / std::string(length, 'p');
    WriteBytes(page, "old\r\n");
    const SaveResult saved = SaveWithBackup({"new"}, page, {}, LineEnds::Cr);
    EXPECT_EQ(ReadBytes(page), "new\r\n") << length;
    // "_bak" makes a name over 255 bytes: the page is saved all the same,
    // and the save says why it has no backup.
    EXPECT_EQ(saved.backupMade, length <= 251) << length;
    EXPECT_EQ(saved.noBackupReason.empty(), length <= 251) << saved.noBackupReason;
    const std::string out = dir / std::string(length, 'o');
    CommitDocument({"out"}, {}, LineEnds::Cr, out, {});
    EXPECT_EQ(ReadBytes(out), "out\r\n") << length;
    Names names{std::string(FileNamePart(page)), std::string(FileNamePart(out))};
    if (saved.backupMade) names.push_back(page.substr(page.rfind('/') + 1) + "_bak");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names) << length << ": a temporary file was left";
  }
}

// A folder on the way swapped for a link while the file is written: the
// write goes on in the folder it opened, and nothing reaches the link's end.
TEST(WriteReplacingTest, AFolderSwappedForALinkMeanwhileIsNotFollowed) {
  // Static, so that the hook below can use them without a capture; it has to work on the same
  // paths as the test.
  static std::string sub, moved, victim;
  TempDir dir;
  sub = dir / "out/sub";
  moved = dir / "out/moved";
  victim = dir / "victim";
  fs::create_directories(sub);
  fs::create_directory(victim);
  WriteBytes(victim + "/page.htm", "the victim's own\r\n");
  for (const bool saving : {false, true}) {
    // After the first round "sub" is a link to the victim folder. remove_all deletes the link
    // itself and does not go through it, so the victim's page is still there for the second round.
    fs::remove_all(dir / "out");
    fs::create_directories(sub);
    WriteBytes(sub + "/page.htm", "old\r\n");
    // Acts once the temporary file exists and before it takes the page's name. The real folder
    // moves aside and a link to the victim takes its place, so a save that looked the path up
    // again would end in the victim folder.
    testing::SetSaveStepHook([](const char* step) {
      if (std::string_view(step) != "temp-created") return;
      fs::rename(sub, moved);
      fs::create_directory_symlink(victim, sub);
    });
    try {
      if (saving) {
        SaveWithBackup({"new"}, sub + "/page.htm", {}, LineEnds::Cr);
      } else {
        CommitDocument({"new"}, {}, LineEnds::Cr, sub + "/page.htm", {});
      }
    } catch (const IoError& e) {
      ADD_FAILURE() << e.what();
    }
    testing::SetSaveStepHook(nullptr);
    EXPECT_EQ(ReadBytes(victim + "/page.htm"), "the victim's own\r\n") << saving;
    // Exactly one entry: no backup and no temporary file may have been put in the victim folder
    // either, besides its page being unchanged.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1) << saving;
    // The finished file is in the folder that was opened at the start, now under its new name
    // "moved".
    EXPECT_EQ(ReadBytes(moved + "/page.htm"), "new\r\n") << saving;
  }
}

TEST(CommitTest, APageChangedSinceItWasReadIsNotReplaced) {
  struct Row {
    const char* what;
    std::function<void(const std::string& page)> change;
    bool replaced;
  };
  const Row rows[] = {
      {"left alone", [](const std::string&) {}, true},
      {"rewritten in place, size and time put back",
       [](const std::string& page) {
         struct stat st {};
         ASSERT_EQ(::stat(page.c_str(), &st), 0);
         const int fd = ::open(page.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
         ::close(fd);
         // Access time first, then modification time, as utimensat expects. With "X" written over
         // "o" the size is still 5 bytes and both times are the old ones, so a check of size and
         // modification time alone would miss this change. The system's own status-change time
         // cannot be set back this way.
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
       },
       false},
      {"grown", [](const std::string& page) { WriteBytes(page, "old\r\nmore\r\n"); }, false},
      {"replaced by another file",
       [](const std::string& page) {
         // The bytes are the same as before, but it is another file. It counts as changed, because
         // what the reader saw is no longer what stands under the name.
         WriteBytes(page + ".new", "old\r\n");
         fs::rename(page + ".new", page);
       },
       false},
      {"removed", [](const std::string& page) { fs::remove(page); }, false},
  };
  for (const Row& r : rows) {
    for (const bool backup : {false, true}) {
      TempDir dir;
      const std::string page = dir / "page.htm";
      WriteBytes(page, "old\r\n");
      // The identity is taken when the page is read and travels with the result. It has to come
      // from that read, since one taken just before the commit would already describe the changed
      // page.
      const Page read = ReadPageValue(page, LineEnds::Cr, nullptr, {}, false);
      ASSERT_TRUE(read.identity.has_value());
      r.change(page);
      // Read after the change and compared with the same reading after the refused commit: what
      // must survive is the other writer's version, not the text first read.
      const std::string before = ReadBytes(page);
      CommitOptions options;
      options.backup = backup;
      options.unchangedSince = read.identity;
      try {
        CommitDocument({"new"}, "", LineEnds::Cr, page, options);
        EXPECT_TRUE(r.replaced) << r.what;
        EXPECT_EQ(ReadBytes(page), "new\r\n") << r.what;
      } catch (const IoError& e) {
        EXPECT_FALSE(r.replaced) << r.what << ": " << e.what();
        EXPECT_EQ(e.file(), page) << r.what;
        EXPECT_NE(e.reason().find("changed meanwhile"), std::string::npos) << e.what();
        EXPECT_EQ(ReadBytes(page), before) << r.what;
        Names left = dir.Names();
        // In the "removed" row the page is not there, in the others it is. Taking its name out
        // lets one check cover both: anything else left is a temporary file or a backup.
        std::erase(left, "page.htm");
        EXPECT_EQ(left, Names{}) << r.what << ": a temporary file or backup was left";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// -o OUT and output folders: a new file renamed over the old one

TEST(WriteReplacingTest, ReplacesTheFileKeepingItsModeAndLeavesNothingElse) {
  TempDir dir;
  const std::string out = dir / "out.htm";
  WriteBytes(out, "old\r\n");
  // A mode no usual umask would give a new file, so finding it afterwards shows it was carried
  // over.
  ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
  struct stat before {};
  ASSERT_EQ(::stat(out.c_str(), &before), 0);
  CommitDocument({"new"}, {}, LineEnds::Cr, out, {});
  EXPECT_EQ(ReadBytes(out), "new\r\n");
  struct stat after {};
  ASSERT_EQ(::stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  // A new inode proves the content was written to another file and moved into place, so a reader
  // never meets a half-written "out.htm" under this name.
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(dir.Names(), Names{"out.htm"});  // no backup, no temporary file

  // A failure while writing leaves the old content whole.
  tarmelin::testing::SetWriteFunction([](int, const void*, std::size_t) -> ssize_t {
    // The replacement behaves like the system's write: it sets errno and returns -1, here for a
    // full disk. The old file was not touched up to this point, so it only remains to remove the
    // temporary one.
    errno = ENOSPC;
    return -1;
  });
  EXPECT_THROW(CommitDocument({"newer"}, {}, LineEnds::Cr, out, {}), IoError);
  tarmelin::testing::SetWriteFunction(nullptr);
  EXPECT_EQ(ReadBytes(out), "new\r\n");
  EXPECT_EQ(dir.Names(), Names{"out.htm"});

  // A link stays a link; a FIFO is written into.
  WriteBytes(dir / "real.htm", "x");
  fs::create_symlink(dir / "real.htm", dir / "link.htm");
  // The file behind the link is replaced. Renaming the new file over the link's own name would
  // have turned the link into a regular file and left "real.htm" with its old content.
  CommitDocument({"through"}, {}, LineEnds::Cr, dir / "link.htm", {});
  EXPECT_TRUE(fs::is_symlink(dir / "link.htm"));
  EXPECT_EQ(ReadBytes(dir / "real.htm"), "through\r\n");
}

// ---------------------------------------------------------------------------
// Preview copies under odd names and neighbours

// Points the temporary folder and the runtime folder at scratch folders
// while a test runs.
class PreviewFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both values are saved before either is changed, as TearDown puts the two back. With the
    // runtime folder unset, the private folder can only come from TMPDIR, which is the scratch
    // folder.
    Save("TMPDIR", tmp_);
    Save("XDG_RUNTIME_DIR", runtime_);
    ::setenv("TMPDIR", scratch_.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    Restore("TMPDIR", tmp_);
    Restore("XDG_RUNTIME_DIR", runtime_);
  }
  // The expected path of the private folder, put together here on its own and not taken from the
  // code under test. For user 1000 it ends in "tarmelin-preview-1000".
  std::string Private() const {
    return scratch_ / ("tarmelin-preview-" + std::to_string(::geteuid()));
  }

  TempDir scratch_;

 private:
  static void Save(const char* name, std::optional<std::string>& into) {
    // The text is copied, since the pointer from getenv may no longer hold after a later setenv. A
    // variable that was not set leaves the optional empty, so that TearDown can unset it again
    // instead of setting it to an empty text.
    if (const char* v = std::getenv(name)) into = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> tmp_, runtime_;
};

TEST_F(PreviewFolders, WhateverStandsUnderTheCopysNameIsReplacedNotFollowed) {
  TempDir work;
  EnsureTempFolder(work.path());
  const std::string copy = work / "temp/~page.htm";
  const std::string victim = work / "victim.htm";
  const std::string page = work / "page.htm";
  WriteBytes(victim, "someone's file\r\n");
  WriteBytes(page, "<B>the page</B>\r\n");
  struct Row {
    const char* what;
    std::function<void()> plant;
  };
  // Each row would go wrong in its own way if the copy were opened for writing by name: another
  // file or the page itself overwritten, a new file made at a dangling link's end, or a wait
  // without end at the FIFO.
  const Row rows[] = {
      {"a link to another file", [&] { fs::create_symlink(victim, copy); }},
      {"a link to the page itself", [&] { fs::create_symlink(page, copy); }},
      {"a dangling link", [&] { fs::create_symlink(work / "gone.htm", copy); }},
      // opened for writing, a FIFO would wait for a reader for ever
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(copy.c_str(), 0666), 0); }},
      {"an old copy", [&] { WriteBytes(copy, "old copy"); }},
  };
  for (const Row& r : rows) {
    r.plant();
    EXPECT_EQ(WritePreview({"<I>copy</I>"}, work.path(), "pages/page.htm"), copy) << r.what;
    // Asked first, because the check for a regular file follows links and would also accept a link
    // to one.
    EXPECT_FALSE(fs::is_symlink(copy)) << r.what;
    EXPECT_TRUE(fs::is_regular_file(copy)) << r.what;
    EXPECT_EQ(ReadBytes(copy), "<I>copy</I>\r\n") << r.what;
    EXPECT_EQ(ReadBytes(victim), "someone's file\r\n") << r.what;
    EXPECT_EQ(ReadBytes(page), "<B>the page</B>\r\n") << r.what;
    EXPECT_FALSE(Exists(work / "gone.htm")) << r.what;
    EXPECT_EQ(fs::directory_iterator(work / "temp") == fs::directory_iterator(), false);
    // Frees the name, as the next row's link or FIFO cannot be created while something stands
    // there.
    fs::remove(copy);
  }
  // A folder of that name cannot be replaced: the error names the copy.
  fs::create_directory(copy);
  try {
    WritePreview({"x"}, work.path(), "page.htm");
    ADD_FAILURE() << "no IoError";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), copy);
  }
  EXPECT_TRUE(fs::is_empty(copy));
  fs::remove(copy);
  EXPECT_TRUE(fs::is_empty(work / "temp")) << "a temporary file was left";
}

TEST_F(PreviewFolders, AnUntrustedTempFolderGivesWayToThePrivateOne) {
  struct Row {
    const char* what;
    std::function<void(const TempDir& work)> make;
  };
  const Row rows[] = {
      {"temp is a link to another folder",
       [](const TempDir& w) {
         fs::create_directory(w / "elsewhere");
         fs::create_symlink(w / "elsewhere", w / "temp");
       }},
      {"temp is a file", [](const TempDir& w) { WriteBytes(w / "temp", "a file"); }},
      {"temp belongs to another user",
       [](const TempDir& w) {
         fs::create_directory(w / "temp");
         if (::geteuid() == 0) ::chown((w / "temp").c_str(), 54321, 54321);
       }},
  };
  for (const Row& r : rows) {
    // Without the superuser the folder cannot be given away. It would then belong to the user and
    // rightly be used, so the row has nothing to show.
    if (std::string(r.what) == "temp belongs to another user" && ::geteuid() != 0) continue;
    TempDir work;
    r.make(work);
    // Reports nothing even though "temp" cannot be used. The choice between "temp" and the private
    // folder is made later by PreviewFolder, which WritePreview has to agree with.
    EnsureTempFolder(work.path());
    EXPECT_EQ(PreviewFolder(work.path()), Private()) << r.what;
    const std::string copy = WritePreview({"x"}, work.path(), "page.htm");
    EXPECT_EQ(copy, Private() + "/~page.htm") << r.what;
    EXPECT_EQ(ReadBytes(copy), "x\r\n") << r.what;
    // Only the first row makes this folder. It must stay empty: a copy written through the "temp"
    // link would have landed here.
    if (fs::is_directory(work / "elsewhere")) {
      EXPECT_TRUE(fs::is_empty(work / "elsewhere"));
    }
    if (fs::is_directory(work / "temp")) {
      EXPECT_TRUE(fs::is_empty(work / "temp"));
    }
  }
}

TEST_F(PreviewFolders, StartedAtTheRootThePrivateFolderIsUsedAndNothingIsMadeThere) {
  // The machine may have a "/temp" of its own, so the test compares before and after instead of
  // expecting none.
  const bool hadTemp = Exists("/temp");
  EnsureTempFolder("/");
  EXPECT_EQ(Exists("/temp"), hadTemp) << "a folder was made at the root";
  EXPECT_EQ(PreviewFolder("/"), Private());
  EXPECT_EQ(WritePreview({"x"}, "/", "index.htm"), Private() + "/~index.htm");
}

TEST_F(PreviewFolders, ThePrivateFolderIsTheUsersOwnAndTheSameEveryTime) {
  const std::string dir = PrivatePreviewFolder();
  EXPECT_EQ(dir, Private());
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(PrivatePreviewFolder(), dir);
  // The folder is the user's own, so a mode that is too wide is put right and the same path
  // returned. This differs from a link under that name, which is refused.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // widened by someone: narrowed again
  EXPECT_EQ(PrivatePreviewFolder(), dir);
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The runtime folder is preferred when it is the user's and closed.
  TempDir runtime;
  // Set explicitly, because the runtime folder is only used when nobody but its owner can enter
  // it. The checks below turn on this mode alone.
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // The name carries no user number here, unlike the one under TMPDIR, a place that several users
  // may share.
  EXPECT_EQ(PrivatePreviewFolder(), runtime / "tarmelin-preview");
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);  // open to others: not used
  EXPECT_EQ(PrivatePreviewFolder(), Private());
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(PreviewFolders, APrivateFolderNamePlantedByANeighbourIsRefusedNamingIt) {
  // The link is made before its target, which then becomes a real folder owned by the user. Seen
  // through the link everything would look right, so only a look at the name itself can tell.
  fs::create_symlink(scratch_ / "planted", Private());
  fs::create_directory(scratch_ / "planted");
  try {
    PrivatePreviewFolder();
    ADD_FAILURE() << "a planted link was taken as the private folder";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), Private());
  }
  try {
    WritePreview({"x"}, "/", "index.htm");
    ADD_FAILURE() << "the preview went through a planted link";
  } catch (const IoError& e) {
    // The same refusal, but the error names the file the caller wanted written, whereas the direct
    // call above names the folder.
    EXPECT_EQ(e.file(), Private() + "/~index.htm");
  }
  EXPECT_TRUE(fs::is_empty(scratch_ / "planted"));
  if (::geteuid() == 0) {
    // Removes only the link, so that a real folder can take the name. Given to another user, it
    // must be refused too, although it is no link.
    fs::remove(Private());
    fs::create_directory(Private());
    ASSERT_EQ(::chown(Private().c_str(), 54321, 54321), 0);
    EXPECT_THROW(PrivatePreviewFolder(), IoError);
  }
}

}  // namespace
}  // namespace tarmelin
