// Line differences between documents.
#include <gtest/gtest.h>

#include <random>

#include "core/page/diff.h"

namespace tarmelin {
namespace {

// `before` with every hunk's new lines put in place of its old ones.
Document ApplyHunks(const Document& before, const Document& after, const std::vector<Hunk>& hunks) {
  Document out;
  // `i` is the next line of `before` not yet copied or skipped. The walk never goes back, so hunks
  // have to come in rising order of oldStart.
  std::size_t i = 0;
  for (const Hunk& h : hunks) {
    EXPECT_LE(i, h.oldStart) << "hunks out of order";
    while (i < h.oldStart) out.push_back(before[i++]);
    // New lines are picked by the hunk's own newStart, so a shifted newStart shows in the result
    // just as a bad count does.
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
  // A hunk reads {oldStart, oldCount, newStart, newCount}, counted from 0. Dropping "b" from a, b,
  // c gives {1, 1, 1, 0}: one old line at index 1, no new line.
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
    // Only five different lines exist, so they repeat often and the diff has many equal lines it
    // could pair.
    for (int i = 0; i < n; ++i)
      before.push_back(std::string(1, static_cast<char>('a' + rng() % 5)));
    Document after = before;
    for (int op = static_cast<int>(rng() % 8); op > 0; --op) {
      // `at` may equal after.size(), a valid place for insert but not for erase or set, hence the
      // checks there.
      const auto at = after.empty() ? 0 : rng() % (after.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < after.size()) after.erase(after.begin() + static_cast<long>(at));
          break;
        case 1:
          after.insert(after.begin() + static_cast<long>(at), "new");
          break;
        default:
          if (at < after.size()) after.set(at, "changed");
      }
    }
    ASSERT_EQ(ApplyHunks(before, after, DiffLines(before, after)), after) << "round " << round;
  }
}

TEST(DiffLines, BigPageWithScatteredChangesStaysSmall) {
  Document before, after;
  for (int i = 0; i < 200000; ++i) before.push_back("line " + std::to_string(i));
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i % 100 == 7) continue;                             // removed
    after.push_back(i % 100 == 50 ? "edited" : before[i]);  // changed in place
  }
  const std::vector<Hunk> hunks = DiffLines(before, after);
  // 200000 lines make 2000 blocks of 100, each with one removed and one edited line far apart: 2 *
  // 2000 = 4000 hunks.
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

}  // namespace
}  // namespace tarmelin
