// The open page: what counts as unsaved work, where a save goes, and what a
// failed analysis leaves.
#include "core/session/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/text/errors.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The tests depend on its details: a blank line that analysis drops, CR LF ends that a save writes
// again, and one empty pair, so that <B> occurs twice before the pair is removed and once after.
const char kPage[] = "<B>bold</B>\r\n\r\n<I>it</I> <B></B>\r\n";

// Each test gets a new folder, page and session, with the page already analysed, so a test starts
// with an unmodified document and an empty log.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = dir_ / "page.htm";
    WriteBytes(page_, kPage);
    session_.Analyse(page_);
  }

  // Declared before the session and so destroyed after it: members go in reverse order.
  TempDir dir_;
  std::string page_;
  Session session_;
};

TEST_F(SessionTest, AFreshlyAnalysedPageIsUnmodified) {
  EXPECT_TRUE(session_.HasPage());
  EXPECT_EQ(session_.FileName(), page_);
  EXPECT_EQ(session_.Doc(), (Document{"<B>bold</B>", "<I>it</I> <B></B>"}));
  // The list is sorted by bytes, and "/" comes before the letters, so closing tags lead. The
  // indexes used in later tests rest on this.
  EXPECT_EQ(session_.Inventory().Items(), (std::vector<std::string>{"</B>", "</I>", "<B>", "<I>"}));
  EXPECT_FALSE(session_.IsModified());
  EXPECT_TRUE(session_.Log().empty());
  EXPECT_EQ(session_.CheckPage(), Session::PageState::Same);
}

TEST_F(SessionTest, AFailedAnalysisLeavesNothingToSave) {
  // Makes unsaved work first, so that the checks below show a failed analysis dropping the changed
  // document too, not just a clean one.
  session_.Run(DeleteEntriesStep{{"<I>"}}, "delete");
  ASSERT_TRUE(session_.IsModified());
  EXPECT_THROW(session_.Analyse(dir_ / "missing.htm"), IoError);
  EXPECT_FALSE(session_.HasPage());
  EXPECT_TRUE(session_.Doc().empty());
  EXPECT_TRUE(session_.Inventory().Empty());
  EXPECT_FALSE(session_.IsModified());
  // The document is empty by now, and writing it to the old name would wipe the page. With no page
  // open, Save throws instead.
  EXPECT_THROW(session_.Save(), IoError);
  EXPECT_EQ(ReadBytes(page_), kPage) << "the page is never cut short";
}

TEST_F(SessionTest, ChangesUndoAndTheLogGoTogether) {
  session_.Run(DeleteEntriesStep{{"<I>", "</I>"}}, "delete");
  EXPECT_EQ(session_.Doc(), (Document{"<B>bold</B>", "it <B></B>"}));
  EXPECT_EQ(session_.Inventory().Items(), (std::vector<std::string>{"</B>", "<B>"}));
  EXPECT_EQ(session_.Run(EmptyPairsStep{}, "pairs"), 1u);
  // Empty pairs leave the list as it was; the counts follow the document.
  EXPECT_EQ(session_.Inventory().Items(), (std::vector<std::string>{"</B>", "<B>"}));
  // Index 1 is <B>. The inventory still has the 2 counted after the delete step, whereas
  // session_.Occurrences counts in the present document, where the pair is gone, and gives 1.
  EXPECT_EQ(session_.Inventory().Occurrences(1), 2u);
  EXPECT_EQ(session_.Occurrences(0), 1u);
  EXPECT_EQ(session_.Occurrences(1), 1u);
  EXPECT_EQ(session_.Log(),
            (std::vector<LoggedStep>{{DeleteEntriesStep{{"<I>", "</I>"}}}, {EmptyPairsStep{}}}));
  EXPECT_TRUE(session_.IsModified());

  // Takes back the empty pairs step only; the second undo takes back the delete, and with it the
  // two <I> entries return to the list.
  ASSERT_TRUE(session_.Undo());
  EXPECT_EQ(session_.Log().size(), 1u);
  ASSERT_TRUE(session_.Undo());
  EXPECT_FALSE(session_.IsModified()) << "back at the page as analysed";
  EXPECT_TRUE(session_.Log().empty());
  EXPECT_EQ(session_.Inventory().Count(), 4u);
  // Brings back the delete and leaves the empty pairs step still to be redone, which the checks on
  // CanRedo below need.
  ASSERT_TRUE(session_.Redo());
  EXPECT_EQ(session_.Log().size(), 1u);

  // A step that changes nothing is no change, and is not logged.
  session_.Run(DeleteEntriesStep{{"<U>"}}, "nothing");
  EXPECT_EQ(session_.Log().size(), 1u);
  EXPECT_TRUE(session_.UndoHistory().CanRedo()) << "nothing happened to drop the redo";
  session_.Run(EmptyPairsStep{}, "pairs");
  EXPECT_FALSE(session_.UndoHistory().CanRedo()) << "a new change drops what could be redone";
  EXPECT_EQ(session_.Log().size(), 2u);
}

TEST_F(SessionTest, AcceptedLinesThatChangeNothingAreNoChange) {
  // The lines equal the document, so Replace returns false and the step handed over with them is
  // not logged.
  EXPECT_FALSE(session_.Replace(session_.Doc(), "edit", {LoggedStep{}}));
  EXPECT_FALSE(session_.IsModified());
  EXPECT_TRUE(session_.Replace({"typed"}, "edit", {LoggedStep{}}));
  EXPECT_TRUE(session_.IsModified());
  EXPECT_EQ(session_.Log(), (std::vector<LoggedStep>{LoggedStep{}}));
  // "typed" holds no tag, so an empty list shows that accepted lines have the inventory built
  // anew, unlike an empty pairs step.
  EXPECT_TRUE(session_.Inventory().Empty());
}

TEST_F(SessionTest, SaveWritesTheOpenPageAndRemembersIt) {
  session_.Run(DeleteEntriesStep{{"<I>", "</I>"}}, "delete");
  session_.Save();
  // The blank line dropped by analysis does not come back with the save; the "_bak" file has the
  // page's earlier bytes in full.
  EXPECT_EQ(ReadBytes(page_), "<B>bold</B>\r\nit <B></B>\r\n");
  EXPECT_EQ(ReadBytes(page_ + "_bak"), kPage);
  EXPECT_FALSE(session_.IsModified());
  EXPECT_EQ(session_.CheckPage(), Session::PageState::Same) << "our own save is no stranger's";
  // Undo goes on past the save: back before it, the page differs from the
  // document; forward again, it is what was saved.
  ASSERT_TRUE(session_.Undo());
  // Modified means different from what was last saved, not from the page as analysed: undoing the
  // delete returns to the analysed lines, and that now counts as a change.
  EXPECT_TRUE(session_.IsModified());
  ASSERT_TRUE(session_.Redo());
  EXPECT_FALSE(session_.IsModified());
  EXPECT_EQ(session_.Log().size(), 1u);

  const std::string other = dir_ / "other.htm";
  session_.Run(EmptyPairsStep{}, "pairs");
  // The session moves to the new name, and the page saved before keeps its bytes, empty pair
  // included.
  session_.SaveAs(other);
  EXPECT_EQ(session_.FileName(), other);
  EXPECT_EQ(ReadBytes(other), "<B>bold</B>\r\nit \r\n");
  EXPECT_EQ(ReadBytes(page_), "<B>bold</B>\r\nit <B></B>\r\n");
}

TEST_F(SessionTest, TellsAChangeMadeByAnotherProgram) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and get the path as an
    // argument. An ASSERT that fails in one leaves only that lambda, not the test.
    void (*change)(const std::string& page);
    Session::PageState expected;
  };
  const Case cases[] = {
      {"appended", [](const std::string& p) { WriteBytes(p, std::string(kPage) + "x\r\n"); },
       Session::PageState::Changed},
      {"replaced by rename",
       [](const std::string& p) {
         // The bytes are the same as those analysed, but another file now stands under the name,
         // and that alone must count as a change.
         WriteBytes(p + ".new", kPage);
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       Session::PageState::Changed},
      {"touched",
       [](const std::string& p) {
         // The access time is left alone and only the modification time moves, with the contents
         // untouched.
         struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       Session::PageState::Changed},
      {"rewritten in place, size and modification time put back",
       [](const std::string& p) {
         // Taken before the write, so that the old times can be put back after it. "<b>" over
         // "<B>" keeps the size at the same number of bytes, so neither size nor modification time
         // tells this change.
         struct stat st {};
         ASSERT_EQ(::stat(p.c_str(), &st), 0);
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "<b>", 3, 0), 3);
         ::close(fd);
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       Session::PageState::Changed},
      {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); },
       Session::PageState::Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case leaves the page changed or gone, so it is written and analysed afresh, and the
    // cases do not depend on their order.
    WriteBytes(page_, kPage);
    session_.Analyse(page_);
    c.change(page_);
    EXPECT_EQ(session_.CheckPage(), c.expected);
  }
}

// What follows the first 0x1A is no part of the document, and no save drops it.
TEST(SessionTailTest, ASaveWritesTheTailBack) {
  TempDir dir;
  const std::string page = dir / "page.htm";
  WriteBytes(page, std::string("<B>a</B>\r\n\x1A"
                               "old editor's\r\njunk",
                               29));
  Session session;
  session.Analyse(page);
  // The tail begins with the 0x1A itself: 19 of the 29 bytes, after the 10 of the first line and
  // its end.
  EXPECT_EQ(session.Tail(), std::string("\x1A"
                                        "old editor's\r\njunk",
                                        19));
  session.Run(DeleteEntriesStep{{"<B>"}}, "delete");
  session.Save();
  // 26 is the 29 bytes written less the three of "<B>"; the tail follows the last line end
  // unchanged.
  EXPECT_EQ(ReadBytes(page), std::string("a</B>\r\n\x1A"
                                         "old editor's\r\njunk",
                                         26));
}

TEST(SameFileTest, NamesOfOnePage) {
  TempDir dir;
  const std::string page = dir / "a.htm";
  WriteBytes(page, "x");
  ASSERT_EQ(::symlink(page.c_str(), (dir / "link.htm").c_str()), 0);
  EXPECT_TRUE(SameFile(page, page));
  EXPECT_TRUE(SameFile(page, dir / "./a.htm"));
  EXPECT_TRUE(SameFile(page, dir / "link.htm"));
  EXPECT_FALSE(SameFile(page, dir / "b.htm"));
  // Two names that both lead to no file are not the same file, so a failed lookup on both sides
  // must not pass for a match.
  EXPECT_FALSE(SameFile(dir / "b.htm", dir / "c.htm"));
}

}  // namespace
}  // namespace tarmelin
