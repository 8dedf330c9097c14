// Writing pages elsewhere: whether a page needs writing at all, the folders
// of an output tree, files written whole or not at all, and the temporary
// files a SIGINT or SIGTERM finds on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/files/files_testing.h"
#include "core/files/output.h"
#include "core/files/tempfiles.h"
#include "core/page/document.h"
#include "core/text/errors.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Names = std::vector<std::string>;

TEST(FileHoldsDocumentTest, OnlyTheExactBytesCount) {
  struct Row {
    std::string onDisk;
    Document doc;
    LineEnds ends;
    bool same;
  };
  const Row rows[] = {
      {"a\r\nb\r\n", {"a", "b"}, LineEnds::Cr, true},
      {"", {}, LineEnds::Cr, true},
      {"a\r\nb", {"a", "b"}, LineEnds::Cr, false},          // no terminator after the last line
      {"a\r\n\r\nb\r\n", {"a", "b"}, LineEnds::Cr, false},  // a blank line dropped
      {"a\nb\n", {"a", "b"}, LineEnds::Cr, false},
      {"a\nb\n", {"a", "b"}, LineEnds::Lf, true},
      {"a\r\nb\r\n", {"a", "b"}, LineEnds::Lf, false},
      {"a\r\nb\r\n\x1A", {"a", "b"}, LineEnds::Cr, false},  // the 0x1A would go
      {"a\r\nc\r\n", {"a", "b"}, LineEnds::Cr, false},      // same size, other bytes
      {"a\r\nb\n\r", {"a", "b"}, LineEnds::Cr, false},      // same size, terminator differs
  };
  TempDir dir;
  for (const Row& r : rows) {
    WriteBytes(dir / "p.htm", r.onDisk);
    EXPECT_EQ(FileHoldsDocument(dir / "p.htm", r.doc, r.ends, {}), r.same)
        << testing::Escape(r.onDisk);
  }
  // a long line over many read blocks
  const std::string line(3 << 20, 'x');
  WriteBytes(dir / "big.htm", line + "\r\n" + line + "\r\n");
  EXPECT_TRUE(FileHoldsDocument(dir / "big.htm", {line, line}, LineEnds::Cr, {}));
  std::string other = line;
  other[(2 << 20) + 5] = 'y';
  EXPECT_FALSE(FileHoldsDocument(dir / "big.htm", {line, other}, LineEnds::Cr, {}));
  EXPECT_FALSE(FileHoldsDocument(dir / "missing.htm", {}, LineEnds::Cr, {}));
  EXPECT_FALSE(FileHoldsDocument(dir.path(), {}, LineEnds::Cr, {}));
}

// An output tree's folders are made on the way to the file, and only those
// that are missing.
TEST(OutputTreeFoldersTest, MakesTheMissingFoldersOnly) {
  TempDir dir;
  CommitOptions options;
  options.makeFolders = true;
  CommitDocument({"a"}, "", LineEnds::Cr, dir / "a/b//c/page.htm", options);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadBytes(dir / "a/b/c/page.htm"), "a\r\n");
  CommitDocument({"b"}, "", LineEnds::Cr, dir / "a/b/c/other.htm", options);  // all there
  EXPECT_EQ(ReadBytes(dir / "a/b/c/other.htm"), "b\r\n");
  std::string deep = dir.path();
  for (int i = 0; i < 60; ++i) deep += "/d";
  CommitDocument({"deep"}, "", LineEnds::Cr, deep + "/page.htm", options);
  EXPECT_EQ(ReadBytes(deep + "/page.htm"), "deep\r\n");

  WriteBytes(dir / "file", "x");
  try {
    CommitDocument({"c"}, "", LineEnds::Cr, dir / "file/page.htm", options);
    ADD_FAILURE() << "a file stands where a folder should";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), dir / "file");
  }
  EXPECT_EQ(ReadBytes(dir / "file"), "x");
}

TEST(WriteReplacingTest, ReplacesTheFileWholeAndLeavesNothingElse) {
  TempDir dir;
  CommitDocument({"a", "b"}, "", LineEnds::Cr, dir / "out.htm", {});
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "a\r\nb\r\n");
  CommitDocument({"c"}, "", LineEnds::Lf, dir / "out.htm", {});
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "c\n");
  EXPECT_EQ(dir.Names(), Names{"out.htm"});

  // a failed write leaves the file as it was and no temporary file
  testing::SetWriteFunction([](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  EXPECT_THROW(CommitDocument({"d"}, "", LineEnds::Cr, dir / "out.htm", {}), IoError);
  testing::SetWriteFunction(nullptr);
  EXPECT_EQ(ReadBytes(dir / "out.htm"), "c\n");
  EXPECT_EQ(dir.Names(), Names{"out.htm"});

  // a folder in the way is an error naming the target
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory(dir / "sub/x.htm");
  try {
    CommitDocument({"e"}, "", LineEnds::Cr, dir / "sub/x.htm", {});
    ADD_FAILURE() << "wrote over a folder";
  } catch (const IoError& e) {
    EXPECT_EQ(e.file(), dir / "sub/x.htm");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"),
                          std::filesystem::directory_iterator()),
            1);
}

// A signal in the middle of a write, in a child process that dies of it the
// way it would have: the temporary file is gone and the target is whole.
enum class Writer { Save, Replacing };

void RaiseOnWrite(int signal) {
  static int pending;
  pending = signal;
  testing::SetWriteFunction([](int fd, const void* data, std::size_t size) -> ssize_t {
    const ssize_t done = ::write(fd, data, size);  // some bytes are out already
    ::raise(pending);
    return done;
  });
}

TEST(TemporaryFilesTest, ASignalDuringAWriteRemovesTheTemporaryFile) {
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const Writer writer : {Writer::Save, Writer::Replacing}) {
      TempDir dir;
      const std::string page = dir / "page.htm";
      WriteBytes(page, "old\r\n");
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        RemoveTemporaryFilesOnSignals();
        RaiseOnWrite(signal);
        try {
          const Document doc(1000, std::string(5000, 'n'));
          if (writer == Writer::Save) {
            SaveWithBackup(doc, page, {}, LineEnds::Cr);
          } else {
            CommitDocument(doc, "", LineEnds::Cr, page, {});
          }
        } catch (...) {
        }
        ::_exit(0);  // the signal should have ended the child before this
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const std::string what =
          std::to_string(signal) + (writer == Writer::Save ? " save" : " replacing");
      ASSERT_TRUE(WIFSIGNALED(status)) << what;
      EXPECT_EQ(WTERMSIG(status), signal) << what;
      EXPECT_EQ(ReadBytes(page), "old\r\n") << what;
      for (const std::string& name : dir.Names())
        EXPECT_TRUE(name == "page.htm" || name == "page.htm_bak") << what << ": " << name;
    }
  }
}

// A signal that is ignored (nohup) stays ignored: the write goes through.
TEST(TemporaryFilesTest, AnIgnoredSignalIsLeftIgnored) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    RemoveTemporaryFilesOnSignals();
    RaiseOnWrite(SIGHUP);
    try {
      CommitDocument({"new"}, "", LineEnds::Cr, page, {});
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(page), "new\r\n");
  EXPECT_EQ(dir.Names(), Names{"page.htm"});
}

}  // namespace
}  // namespace tarmelin
