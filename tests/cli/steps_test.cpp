#include "cli/steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document.h"
#include "core/tags.h"

namespace tarmelin::cli {
namespace {

TEST(AppendStep, JoinsOnlyConsecutiveDeletes) {
  std::vector<Step> steps;
  AppendStep(steps, DeleteStep{{"<FONT*"}});
  AppendStep(steps, DeleteStep{{"</FONT>"}});
  AppendStep(steps, ReplaceStep{"<b>", "<STRONG>"});
  AppendStep(steps, DeleteStep{{"<I>"}});
  AppendStep(steps, EmptyPairsStep{});
  AppendStep(steps, EmptyPairsStep{});
  const std::vector<Step> expected = {DeleteStep{{"<FONT*", "</FONT>"}},
                                      ReplaceStep{"<b>", "<STRONG>"}, DeleteStep{{"<I>"}},
                                      EmptyPairsStep{}, EmptyPairsStep{}};
  EXPECT_EQ(steps, expected);
}

TEST(SelectEntries, FlagsEntriesMatchingAnyPattern) {
  TagInventory inventory(InventoryOrder::Sorted);
  ScanLine("<font size=2><B>x</B></FONT><I>", inventory);
  // sorted: </B> </FONT> <B> <FONT SIZE=2> <I>
  const std::vector<std::string> patterns = {"<font*", "</b>"};
  EXPECT_EQ(SelectEntries(inventory, patterns),
            (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(SelectEntries(inventory, {}), std::vector<bool>(5, false));
}

Document Cleaned(Document doc, const std::vector<Step>& steps, bool paragraphToBreak = false) {
  RunSteps(doc, steps, paragraphToBreak);
  return doc;
}

// "<a>" is protected and never listed, so only a replacement that turns it
// into "<b>" lets a later --delete '<B>' see it.
TEST(RunSteps, KeepsTheOrderGivenAndRebuildsTheTagsBetweenSteps) {
  const Document page = {"<a>1", "<B>2"};
  EXPECT_EQ(Cleaned(page, {ReplaceStep{"a", "b"}, DeleteStep{{"<B>"}}}), (Document{"1", "2"}));
  EXPECT_EQ(Cleaned(page, {DeleteStep{{"<B>"}}, ReplaceStep{"a", "b"}}), (Document{"<b>1", "2"}));
}

// One selection is taken from one list of tags: "<B>" only becomes a tag of
// the second line once "<I>" is gone, so a selection made before that misses
// it, while a step of its own sees it.
TEST(RunSteps, OneDeleteStepSelectsFromOneListOnly) {
  const Document page = {"<I>", "<B<I>>"};
  EXPECT_EQ(Cleaned(page, {DeleteStep{{"<I>", "<B>"}}}), (Document{"<B>"}));
  EXPECT_EQ(Cleaned(page, {DeleteStep{{"<I>"}}, EmptyPairsStep{}, DeleteStep{{"<B>"}}}),
            Document{});
}

TEST(RunSteps, DeleteDropsBlankLinesAndHonoursTheBreakOption) {
  const Document page = {"x</p>y</P>", "  <P>  ", "<p>z"};
  EXPECT_EQ(Cleaned(page, {DeleteStep{{"</P>", "<P>"}}}, true), (Document{"x<BR>y<BR>", "z"}));
  EXPECT_EQ(Cleaned(page, {DeleteStep{{"</P>", "<P>"}}}, false), (Document{"xy", "z"}));
  // a pattern that matches nothing still drops the blank lines
  EXPECT_EQ(Cleaned({"<B></B>", "a<I></I>"}, {EmptyPairsStep{}, DeleteStep{{"<nothing>"}}}),
            (Document{"a"}));
}

TEST(RunSteps, ReportsEachEmptyPairsStepAndKeepsItsBlankLines) {
  Document doc = {"<B></B>", "a<I></I>b<i></I>", "<B> </B>"};
  std::vector<std::size_t> counts;
  RunSteps(doc, std::vector<Step>{EmptyPairsStep{}, EmptyPairsStep{}}, false,
           [&](std::size_t removed) { counts.push_back(removed); });
  EXPECT_EQ(counts, (std::vector<std::size_t>{3, 0}));
  EXPECT_EQ(doc, (Document{"", "ab", "<B> </B>"}));
}

TEST(RunSteps, ReplacesFullTagsAcrossLines) {
  EXPECT_EQ(Cleaned({"<b>a", "b", "c</B>"}, {FullTagStep{"<B>", "</B>", "<STRONG>", "</STRONG>"}}),
            (Document{"<STRONG>a", "b", "c</STRONG>"}));
}

}  // namespace
}  // namespace tarmelin::cli
