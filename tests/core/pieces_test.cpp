// Markup steps run on pieces of the page against the same steps run on the
// whole page: the same lines, the same counts, wherever the cuts fall.
#include "core/steps/pieces.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/page/markup.h"
#include "core/page/reading.h"
#include "core/steps/recipe.h"
#include "core/steps/steps.h"
#include "core/text/tags.h"
#include "support/markup_tokens.h"

namespace tarmelin {
namespace {

using Lines = std::vector<std::string>;

struct Result {
  Lines lines;
  std::vector<std::size_t> counts;
  bool operator==(const Result&) const = default;
  friend void PrintTo(const Result& r, std::ostream* os) {
    *os << r.lines.size() << " lines:";
    for (const std::string& line : r.lines) *os << "\n  " << ::testing::PrintToString(line);
    *os << "\ncounts:";
    for (const std::size_t n : r.counts) *os << ' ' << n;
  }
};

// The steps one after the other over the whole document.
Result RunWhole(Document doc, const std::vector<Step>& steps) {
  Result r;
  TagInventory inventory(InventoryOrder::Sorted);
  for (const Step& step : steps) r.counts.push_back(RunStep(doc, step, false, inventory));
  r.lines.assign(doc.begin(), doc.end());
  return r;
}

// Cut exactly where the pieces reach `pieceBytes`, unless told to look
// further for a line that ends outside its tags.
Result RunPieces(Document& doc, const std::vector<Step>& steps, std::size_t pieceBytes,
                 unsigned workers, std::size_t lookahead = 0) {
  Result r;
  StepsProgress progress;
  std::size_t started = 0;
  progress.onStep = [&](std::size_t index, std::size_t count, const Step&) {
    EXPECT_EQ(index, started++);
    EXPECT_EQ(count, steps.size());
  };
  progress.onDone = [&](const Step&, std::size_t count) { r.counts.push_back(count); };
  EXPECT_TRUE(RunStepsInPieces(doc, steps, &progress, pieceBytes, workers, lookahead));
  r.lines.assign(doc.begin(), doc.end());
  return r;
}

std::vector<Step> OfficeSteps() {
  return ReadRecipe(std::string(TARMELIN_EXAMPLES) + "/office.recipe").steps;
}

std::vector<std::string> OfficePages() {
  std::vector<std::string> pages{std::string(TARMELIN_EXAMPLES) + "/office-page.htm"};
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(TARMELIN_TEST_DATA) + "/office"))
    if (entry.path().extension() == ".htm") pages.push_back(entry.path().string());
  return pages;
}

// Every office page with cuts after every line, every few lines and every
// few kilobytes: inside comments, conditional comments, split tags, STYLE,
// PRE, open SPANs and an XML island being dropped. The page as read is
// edited where it stands; a page whose lines another document still sees
// is not.
TEST(PiecesTest, OfficePagesCutAnywhereGiveTheWholePagesResult) {
  const std::vector<Step> steps = OfficeSteps();
  for (const std::string& name : OfficePages()) {
    const Page read = ReadPageValue(name, LineEnds::Auto, nullptr, {}, false, true);
    const Result whole = RunWhole(Document(Lines(read.lines.begin(), read.lines.end())), steps);
    for (const std::size_t pieceBytes : {1u, 64u, 4096u}) {
      if (read.lines.size() < 2 || pieceBytes * 2 > MarkupLength(read.lines)) continue;
      for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(name + " pieces of " + std::to_string(pieceBytes) + " bytes, " +
                     std::to_string(workers) + " workers");
        Page page = ReadPageValue(name, LineEnds::Auto, nullptr, {}, false, true);
        EXPECT_EQ(RunPieces(page.lines, steps, pieceBytes, workers), whole);
        // Its own bytes again, to be rewritten where they stand by what follows.
        ASSERT_EQ(page.lines.shared().size(), 1u);
        EXPECT_TRUE(page.lines.shared().front().unique());
        Page shared = ReadPageValue(name, LineEnds::Auto, nullptr, {}, false, true);
        const Document seen = shared.lines;
        EXPECT_EQ(RunPieces(shared.lines, steps, pieceBytes, workers), whole);
        EXPECT_EQ(Lines(seen.begin(), seen.end()), Lines(read.lines.begin(), read.lines.end()));
      }
      Page page = ReadPageValue(name, LineEnds::Auto, nullptr, {}, false, true);
      EXPECT_EQ(RunPieces(page.lines, steps, pieceBytes, 4, kMarkupCutLookahead), whole);
    }
  }
}

MarkupStep Markup(std::string_view option, std::string_view argument = "") {
  std::string error;
  const std::optional<MarkupStep> step = ParseMarkupStep(option, argument, error);
  EXPECT_TRUE(step) << error;
  return step.value_or(JoinSplitTagsStep{});
}

Step AsStep(const MarkupStep& step) {
  return std::visit([](const auto& s) -> Step { return s; }, step);
}

// Lines whose first one leaves a step carrying something into the next:
// cut after every line, the pieces join and give the whole page's result,
// and the step run over the first line alone says it did not end at rest.
TEST(PiecesTest, ACutThatIsNotAtRestJoinsThePieces) {
  struct Case {
    const char* why;
    MarkupStep step;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"a comment", Markup("--drop-comments", "all"), {"a <!-- x", "y --> b", "<!-- z -->"}},
      {"a conditional comment",
       Markup("--drop-comments", "hidden"),
       {"<!--[if gte mso 9]><xml>", "</xml><![endif]-->", "c"}},
      {"a split tag", Markup("--join-split-tags"), {"<span", "  class=x>t</span>", "<b>"}},
      {"a tag left open", Markup("--drop-attr", "lang"), {"<p lang=x", "lang=y>", "<i lang=z>"}},
      {"STYLE", Markup("--drop-style", "mso-*"), {"<style>", "p {mso-a: 1}", "</style><b>"}},
      {"PRE", Markup("--drop-comments", "all"), {"<pre>", "<!-- x -->", "", "</pre>", "<!---->"}},
      {"TEXTAREA", Markup("--drop-comments", "all"), {"<textarea>", "<!-- x -->", "</textarea>"}},
      {"an open element that stays",
       Markup("--unwrap", "span[class=a]"),
       {"<span class=b>", "</span><span class=a>", "</span>"}},
      {"an element being dropped", Markup("--drop-element", "xml"), {"<xml>", "<o:p>", "</xml>"}},
      {"a start tag whose end comes later",
       Markup("--drop-element", "div[id=a]"),
       {"<div id=a>x", "</div>y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Document first{c.lines.front()};
    bool atRest = true;
    RunMarkupStep(first, c.step, &atRest);
    EXPECT_FALSE(atRest);
    const std::vector<Step> steps{AsStep(c.step)};
    const Result whole = RunWhole(Document(c.lines), steps);
    for (const unsigned workers : {1u, 3u}) {
      Document viewed = testing::ViewedDocument(c.lines, "\n");
      EXPECT_EQ(RunPieces(viewed, steps, 1, workers), whole);
    }
  }
}

// What a step holds at a cut but needs nothing after it for: the step ends
// at rest, and the cut stays.
TEST(PiecesTest, WhatNeedsNothingLaterLeavesTheStepAtRest) {
  struct Case {
    const char* why;
    MarkupStep step;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a span that goes", UnwrapStep{"span"}, "<span class=a>x"},
      {"an open candidate of drop-empty", DropEmptyStep{}, "<p><b>"},
      {"an open element that is not dropped", DropElementStep{"div[id=a]"}, "<div id=b>"},
      {"a closed comment and STYLE", DropCommentsStep{}, "<!-- a --><style>p{}</style>"},
      {"PRE closed", DropAttrStep{"lang"}, "<pre lang=x></pre>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Document doc{c.line};
    bool atRest = false;
    RunMarkupStep(doc, c.step, &atRest);
    EXPECT_TRUE(atRest);
  }
}

TEST(PiecesTest, OtherStepsAndSmallPagesRunAsBefore) {
  Document doc{"<b>a</b>", "<i></i>"};
  const std::vector<Step> replace{ReplaceStep{"a", "b"}, AsStep(Markup("--unwrap", "b"))};
  EXPECT_FALSE(RunStepsInPieces(doc, replace, nullptr, 1));
  const std::vector<Step> unwrap{AsStep(Markup("--unwrap", "b"))};
  EXPECT_FALSE(RunStepsInPieces(doc, unwrap, nullptr, 1u << 20));
  EXPECT_EQ(Lines(doc.begin(), doc.end()), (Lines{"<b>a</b>", "<i></i>"}));
}

}  // namespace
}  // namespace tarmelin
