// The undo history and whether the document differs from the saved page.
#include <gtest/gtest.h>

#include <string>

#include "core/session/history.h"

namespace tarmelin {
namespace {

TEST(History, UndoAndRedoGiveBackTheDocumentsExactly) {
  const Document v0 = {"<B>a</B>", "", "<FONT SIZE=2>b</FONT>", "c"};
  Document doc = v0;
  History history;
  EXPECT_FALSE(history.CanUndo());

  Document v1 = {"a", "", "<FONT SIZE=2>b</FONT>", "c"};  // rewritten in place
  ASSERT_TRUE(history.Record(v0, v1, "delete"));
  Document v2 = {"a", "b", "c"};  // lines changed and removed
  ASSERT_TRUE(history.Record(v1, v2, "clean"));
  doc = v2;
  EXPECT_EQ(history.UndoLabel(), "clean");

  ASSERT_TRUE(history.Undo(doc));
  EXPECT_EQ(doc, v1);
  ASSERT_TRUE(history.Undo(doc));
  EXPECT_EQ(doc, v0);
  EXPECT_FALSE(history.Undo(doc));
  ASSERT_TRUE(history.Redo(doc));
  EXPECT_EQ(doc, v1);
  EXPECT_EQ(history.RedoLabel(), "clean");

  // A new change forgets what could be redone.
  const Document v3 = {"a", "", "x", "c"};
  ASSERT_TRUE(history.Record(v1, v3, "edit"));
  EXPECT_FALSE(history.CanRedo());
  EXPECT_FALSE(history.Record(v3, v3, "nothing"));
}

TEST(History, ExtendMakesOneStepOfTwoPasses) {
  const Document before = {"<B>", "x<B>", "y"};
  const Document rewritten = {"", "x", "y"};
  const Document cleaned = {"x", "y"};
  History history;
  history.Record(before, rewritten, "delete");
  history.Extend(rewritten, cleaned, "delete");
  Document doc = cleaned;
  ASSERT_TRUE(history.Undo(doc));
  EXPECT_EQ(doc, before);
  EXPECT_FALSE(history.CanUndo());
  ASSERT_TRUE(history.Redo(doc));
  EXPECT_EQ(doc, cleaned);

  // With nothing recorded by the first pass, the second makes the step.
  History second;
  EXPECT_FALSE(second.Record(before, before, "delete"));
  EXPECT_TRUE(second.Extend(before, cleaned, "delete"));
  doc = cleaned;
  ASSERT_TRUE(second.Undo(doc));
  EXPECT_EQ(doc, before);
}

TEST(History, KeepsOnlyWhatChangedAndStaysWithinItsBudget) {
  Document page;
  for (int i = 0; i < 100000; ++i) page.push_back(std::string(100, 'x') + std::to_string(i));
  // Each step keeps about 14 KB of old lines; 50 steps do not fit in 256 KB.
  History history(256 << 10);
  Document doc = page;
  for (int step = 0; step < 50; ++step) {
    Document next = doc;
    for (int k = 0; k < 100; ++k) next.set(static_cast<std::size_t>(step * 100 + k), "changed");
    ASSERT_TRUE(history.Record(doc, next, "step"));
    doc = std::move(next);
    // Each step keeps its 100 old lines, not a copy of the page.
    EXPECT_LE(history.BytesKept(), std::size_t{256} << 10);
  }
  EXPECT_TRUE(history.CanUndo());
  // The oldest steps were let go; what is left still undoes exactly.
  while (history.Undo(doc)) {
  }
  EXPECT_FALSE(doc == page) << "every step was kept";
  for (std::size_t i = 0; i < page.size(); ++i)
    if (doc[i] != "changed") {
      ASSERT_EQ(doc[i], page[i]);
    }
}

TEST(History, TellsWhetherTheDocumentDiffersFromTheSavedOne) {
  History history;
  const Document a{"a"}, b{"b"}, c{"c"};
  EXPECT_FALSE(history.IsModified());
  // Recording nothing changes nothing.
  EXPECT_FALSE(history.Record(a, a, "none"));
  EXPECT_FALSE(history.IsModified());

  Document doc = b;
  ASSERT_TRUE(history.Record(a, b, "ab"));
  EXPECT_TRUE(history.IsModified());
  history.Undo(doc);
  EXPECT_FALSE(history.IsModified()) << "back at the page as analysed";
  history.Redo(doc);
  EXPECT_TRUE(history.IsModified());

  history.MarkSaved();
  EXPECT_FALSE(history.IsModified());
  history.Undo(doc);
  EXPECT_TRUE(history.IsModified()) << "the saved page has b";
  history.Redo(doc);
  EXPECT_FALSE(history.IsModified());

  // Extending the saved step makes another document of it.
  ASSERT_TRUE(history.Extend(b, c, "bc"));
  EXPECT_TRUE(history.IsModified());

  // A new step after undoing past the save loses the way back to it.
  history.MarkSaved();
  history.Undo(doc);
  ASSERT_TRUE(history.Record(a, b, "again"));
  EXPECT_TRUE(history.IsModified());

  // Cleared, the document is no longer known to match the page.
  history.MarkSaved();
  history.Clear();
  EXPECT_TRUE(history.IsModified());
  history.MarkSaved();
  EXPECT_FALSE(history.IsModified());
}

TEST(History, StaysModifiedWhenTheSavedStepIsTrimmed) {
  History history(16);  // room for barely one step
  const Document a{"a"}, big1{std::string(64, 'x')}, big2{std::string(64, 'y')};
  Document doc = big2;
  ASSERT_TRUE(history.Record(a, big1, "1"));
  history.MarkSaved();
  ASSERT_TRUE(history.Record(big1, big2, "2"));
  EXPECT_TRUE(history.IsModified());
  ASSERT_TRUE(history.Undo(doc));
  EXPECT_FALSE(history.IsModified()) << "the saved document is reachable again";
}

}  // namespace
}  // namespace tarmelin
