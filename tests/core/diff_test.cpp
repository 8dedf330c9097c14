// Line differences and the undo history.
#include <gtest/gtest.h>

#include <random>

#include "core/diff.h"

namespace tarmelin {
namespace {

// `before` with every hunk's new lines put in place of its old ones.
Document ApplyHunks(const Document& before, const Document& after, const std::vector<Hunk>& hunks) {
  Document out;
  std::size_t i = 0;
  for (const Hunk& h : hunks) {
    EXPECT_LE(i, h.oldStart) << "hunks out of order";
    while (i < h.oldStart) out.push_back(before[i++]);
    for (std::size_t k = 0; k < h.newCount; ++k) out.push_back(after[h.newStart + k]);
    i += h.oldCount;
  }
  while (i < before.size()) out.push_back(before[i++]);
  return out;
}

TEST(DiffLines, FindsTheChangedPlaces) {
  struct Case {
    Document before, after;
    std::vector<Hunk> hunks;
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"a", "b"}, {"a", "b"}, {}},
      {{"a", "b", "c"}, {"a", "c"}, {{1, 1, 1, 0}}},
      {{"a", "c"}, {"a", "b", "c"}, {{1, 0, 1, 1}}},
      {{"a", "b", "c"}, {"a", "B", "c"}, {{1, 1, 1, 1}}},
      {{}, {"x"}, {{0, 0, 0, 1}}},
      {{"x", "y"}, {}, {{0, 2, 0, 0}}},
      // Bytes count exactly: case and trailing blanks are changes.
      {{"<b>", "x "}, {"<B>", "x"}, {{0, 2, 0, 2}}},
  };
  for (const Case& c : cases) EXPECT_EQ(DiffLines(c.before, c.after), c.hunks);
}

TEST(DiffLines, HunksRebuildTheNewDocument) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    Document before;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) before.push_back(std::string(1, static_cast<char>('a' + rng() % 5)));
    Document after = before;
    for (int op = static_cast<int>(rng() % 8); op > 0; --op) {
      const auto at = after.empty() ? 0 : rng() % (after.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < after.size()) after.erase(after.begin() + static_cast<long>(at));
          break;
        case 1:
          after.insert(after.begin() + static_cast<long>(at), "new");
          break;
        default:
          if (at < after.size()) after[at] = "changed";
      }
    }
    ASSERT_EQ(ApplyHunks(before, after, DiffLines(before, after)), after) << "round " << round;
  }
}

TEST(DiffLines, BigPageWithScatteredChangesStaysSmall) {
  Document before, after;
  for (int i = 0; i < 200000; ++i) before.push_back("line " + std::to_string(i));
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i % 100 == 7) continue;                          // removed
    after.push_back(i % 100 == 50 ? "edited" : before[i]);  // changed in place
  }
  const std::vector<Hunk> hunks = DiffLines(before, after);
  EXPECT_EQ(hunks.size(), 4000u);
  EXPECT_EQ(ApplyHunks(before, after, hunks), after);
}

TEST(UnifiedDiff, WritesHunksWithContext) {
  const Document before = {"a", "b", "c", "d", "e", "f", "g", "h"};
  const Document after = {"a", "b", "X", "d", "e", "f", "g", "h", "i"};
  EXPECT_EQ(UnifiedDiff(before, after, "page.htm", "page.htm (cleaned)", 1),
            "--- page.htm\n+++ page.htm (cleaned)\n"
            "@@ -2,3 +2,3 @@\n b\n-c\n+X\n d\n"
            "@@ -8 +8,2 @@\n h\n+i\n");
  EXPECT_EQ(UnifiedDiff(before, before, "a", "b"), "");
  EXPECT_EQ(UnifiedDiff({}, {"x"}, "a", "b"), "--- a\n+++ b\n@@ -0,0 +1 @@\n+x\n");
}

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
    for (int k = 0; k < 100; ++k) next[static_cast<std::size_t>(step * 100 + k)] = "changed";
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

}  // namespace
}  // namespace tarmelin
