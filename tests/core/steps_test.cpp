#include "core/steps/steps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/page/document.h"
#include "core/steps/kinds.h"
#include "core/text/tags.h"

namespace tarmelin {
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

// A Step alternative without a row of its own would take another kind's
// label, check and recipe lines.
template <std::size_t... I>
void ExpectARowForEachAlternative(std::index_sequence<I...>) {
  const Step steps[] = {Step(std::in_place_index<I>)...};
  for (const Step& step : steps) {
    const StepKind& kind = KindOf(step);
    EXPECT_TRUE(kind.holds(step)) << "alternative " << step.index();
    EXPECT_EQ(FindStepKind(kind.name), &kind) << kind.name;
  }
}

TEST(StepKinds, EveryStepHasItsRow) {
  ExpectARowForEachAlternative(std::make_index_sequence<std::variant_size_v<Step>>());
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

// The window's selection names entries exactly: "*" is a byte of an entry
// there, not a pattern, and the step carries its own break option.
TEST(RunSteps, DeleteEntriesTakesExactlyTheNamedEntries) {
  const Document page = {"<B*>a<B>b</p>", "<BIG>c"};
  EXPECT_EQ(Cleaned(page, {DeleteEntriesStep{{"<B*>", "</P>"}, false}}),
            (Document{"a<B>b", "<BIG>c"}));
  EXPECT_EQ(Cleaned(page, {DeleteEntriesStep{{"<B*>", "</P>"}, true}}),
            (Document{"a<B>b<BR>", "<BIG>c"}));
  EXPECT_EQ(Cleaned(page, {DeleteEntriesStep{{"<NONE>"}, false}}), page);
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

// The progress display hears each step in turn, and the items it walks:
// entries of the tag list for --delete and --empty-pairs, lines otherwise.
TEST(RunSteps, TellsTheProgressOfEachStep) {
  Document doc = {"<B>a</B>", "<I>b</I>", "c"};
  const std::vector<Step> steps = {DeleteStep{{"<I>", "</I>"}}, EmptyPairsStep{},
                                   ReplaceStep{"a", "x"}, FullTagStep{"<B>", "</B>", "", ""}};
  std::vector<std::string> heard;
  StepsProgress progress;
  auto fraction = [](std::size_t i, std::size_t n) {
    std::string text = std::to_string(i);
    text += '/';
    text += std::to_string(n);
    return text;
  };
  progress.onStep = [&](std::size_t i, std::size_t n, const Step& step) {
    heard.push_back(fraction(i, n));
    heard.back() += ' ';
    heard.back() += StepLabel(step);
  };
  progress.onItem = [&](std::size_t done, std::size_t total) {
    heard.back() += ' ';
    heard.back() += fraction(done, total);
  };
  RunSteps(doc, steps, false, {}, nullptr, &progress);
  // </B> </I> <B> <I>, then </B> <B> once <I> and </I> are gone
  EXPECT_EQ(heard,
            (std::vector<std::string>{"0/4 delete 0/4 1/4 2/4 3/4", "1/4 empty pairs 0/2 1/2",
                                      "2/4 replace 0/3 1/3 2/3", "3/4 full tag 0/3 1/3 2/3"}));
  EXPECT_EQ(doc, (Document{"x", "b", "c"}));
}

}  // namespace
}  // namespace tarmelin
