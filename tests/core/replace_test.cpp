// The replacement engine: replacing every occurrence in a line or a page, and
// replacing a tag's start together with its end. Table rows are checked on
// the core and on the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/steps/replace.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::EscapeList;
using Lines = std::vector<std::string>;

// The rows fix the scan order: a match is taken at the leftmost place, its replacement is copied
// out, and the search goes on in the source line just past the match. With "aa" to "b" in "aaa",
// bytes 0-1 match, the search resumes at byte 2, and the lone "a" left over is copied, giving
// "ba".
TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
  struct Row {
    // Rows are filled by position and all four fields are strings, so a swapped pair still
    // compiles and only shows up as a failing row.
    std::string search, replacement, line, want;
  };
  const Row rows[] = {
      {"<B>", "X", "", ""},     // an empty line stays empty
      {"", "X", "abc", "abc"},  // an empty search finds nothing
      {"<I>", "X", "a<B>", "a<B>"},
      {"<b>", "<STRONG>", "a<B>b<b>", "a<STRONG>b<STRONG>"},
      {"\xF2", "x", "\xD2\xF2", "\xD2x"},  // Cyrillic only in the same case
      {"a", "aa", "banana", "baanaanaa"},  // inserted text is not searched
      {"aa", "b", "aaa", "ba"},            // no overlap
      {"ab", "b", "aabb", "abb"},          // nor a match across the seam
      {"<BR>", "", "x<br>y<BR>", "xy"},
      {"a ", "X", "a", "a"},  // the blank belongs to the search
      {" a", "X", "b a a", "bXX"},
      {"A", "a", "AaA", "aaa"},  // the replacement enters as it is
      {"abcd", "x", "abc", "abc"},
      {"<b>", "", "<B>", ""},
      {"c", "X", "abc", "abX"},
      {"<P>", "<p>", "<P><p>", "<p><p>"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ReplaceAll(r.search, r.replacement, r.line), r.want)
        << Escape(r.search) << " -> " << Escape(r.replacement) << " in " << Escape(r.line);
    // The same expected text is held against both engines: a mistaken row fails twice, while a
    // fault in one engine fails only its own check.
    EXPECT_EQ(ref::ReplaceAll(r.search, r.replacement, r.line), r.want)
        << "reference: " << Escape(r.search) << " in " << Escape(r.line);
  }
}

TEST(ReplaceInDocumentTest, RewritesOnlyLinesThatHoldTheText) {
  const Lines start = {"<b>1</b>", "", "plain", "<B><B>", "<i>"};
  const Lines want = {"<S>1</b>", "", "plain", "<S><S>", "<i>"};
  Document core = start;
  ref::Document reference = start;
  std::vector<std::size_t> seen;
  ReplaceInDocument(core, "<B>", "<S>", [&](std::size_t k) { seen.push_back(k); });
  ref::ReplaceInDocument(reference, "<B>", "<S>");
  EXPECT_EQ(core, want) << EscapeList(core);
  EXPECT_EQ(reference, want);
  // Progress reports each line index in ascending order, whether or not the line changed: 1 is the
  // empty line and 2 holds no match, yet both are there.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4}));

  Document empty;
  // The five indices of the first run must go, or the check that an empty document reports nothing
  // would fail on them.
  seen.clear();
  ReplaceInDocument(empty, "<B>", "<S>", [&](std::size_t k) { seen.push_back(k); });
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(seen.empty());
}

// Rows are filled by position. The four texts run start, end, start replacement, end replacement,
// the same order in which the loop below passes them to both engines.
struct FullTagRow {
  const char* what;
  Lines doc;
  std::string startTag, endTag, startReplacement, endReplacement;
  Lines want;
};

TEST(ReplaceFullTagTest, ReplacesTheStartAndTheFirstEndAfterIt) {
  const FullTagRow rows[] = {
      {"one line", {"<b>x</b>"}, "<B>", "</B>", "<STRONG>", "</STRONG>", {"<STRONG>x</STRONG>"}},
      {"only the first pair of a line",
       {"<B>1</B> <B>2</B>"},
       "<B>",
       "</B>",
       "<STRONG>",
       "</STRONG>",
       {"<STRONG>1</STRONG> <B>2</B>"}},
      {"end on a later line",
       {"<B>a", "b", "c</B>"},
       "<B>",
       "</B>",
       "<STRONG>",
       "</STRONG>",
       {"<STRONG>a", "b", "c</STRONG>"}},
      {"an end before the start is not taken",
       {"</B> <B>x", "y</B>"},
       "<B>",
       "</B>",
       "<STRONG>",
       "</STRONG>",
       {"</B> <STRONG>x", "y</STRONG>"}},
      {"no end anywhere",
       {"<B>a", "b"},
       "<B>",
       "</B>",
       "<STRONG>",
       "</STRONG>",
       {"<STRONG>a", "b"}},
      {"two starts before one end",
       {"<B>a", "<B>b", "c</B>"},
       "<B>",
       "</B>",
       "<STRONG>",
       "</STRONG>",
       {"<STRONG>a", "<STRONG>b", "c</STRONG>"}},
      {"empty replacements delete", {"<B>x</B>"}, "<B>", "</B>", "", "", {"x"}},
      {"an end inside the start replacement is not taken",
       {"<B>x", "y</B>"},
       "<B>",
       "</B>",
       "<B></B>",
       "[/]",
       {"<B></B>x", "y[/]"}},
      {"a start replacement holding the end",
       {"<B>x</B>"},
       "<B>",
       "</B>",
       "</B>",
       "[e]",
       {"</B>x[e]"}},
      {"the line of a taken end is searched for a start in its turn",
       {"<B>a", "</B><B>b</B>"},
       "<B>",
       "</B>",
       "<S>",
       "</S>",
       {"<S>a", "</S><S>b</S>"}},
      {"a later line's first end is taken",
       {"<B>a", "x</B>y</B>"},
       "<B>",
       "</B>",
       "<S>",
       "</S>",
       {"<S>a", "x</S>y</B>"}},
      {"an empty end tag is never found", {"<B>a", "b"}, "<B>", "", "<S>", "</S>", {"<S>a", "b"}},
      {"an empty start tag is never found", {"<B>a</B>"}, "", "</B>", "<S>", "</S>", {"<B>a</B>"}},
      {"a start at the end of its line", {"x<B>", "</B>"}, "<B>", "</B>", "", "", {"x", ""}},
      {"texts to find are matched without regard to a-z case",
       {"<b>A</B>"},
       "<B>",
       "</b>",
       "<i>",
       "</i>",
       {"<i>A</i>"}},
      {"Cyrillic only in the same case",
       {"<\xD2>x</\xF2>", "</\xD2>"},
       "<\xD2>",
       "</\xD2>",
       "[",
       "]",
       {"[x</\xF2>", "]"}},
      {"empty document", {}, "<B>", "</B>", "<S>", "</S>", {}},
  };
  for (const FullTagRow& r : rows) {
    // Both engines edit their document in place, so each gets its own copy of the row's lines.
    Document core = r.doc;
    ref::Document reference = r.doc;
    ReplaceFullTag(core, r.startTag, r.endTag, r.startReplacement, r.endReplacement);
    ref::ReplaceFullTag(reference, r.startTag, r.endTag, r.startReplacement, r.endReplacement);
    EXPECT_EQ(core, r.want) << r.what << ": " << EscapeList(core);
    EXPECT_EQ(reference, r.want) << "reference, " << r.what << ": " << EscapeList(reference);
  }
}

TEST(ReplaceFullTagTest, ProgressGetsEveryLineOnce) {
  Document doc = {"<B>a", "b", "c</B>", "<B>"};
  std::vector<std::size_t> seen;
  ReplaceFullTag(doc, "<B>", "</B>", "<S>", "</S>", [&](std::size_t k) { seen.push_back(k); });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
  Document empty;
  seen.clear();
  ReplaceFullTag(empty, "<B>", "</B>", "<S>", "</S>", [&](std::size_t k) { seen.push_back(k); });
  EXPECT_TRUE(seen.empty());
}

// Many starts without an end on their line, whose ends are taken one by one
// from the lines below: each start takes the first end not yet replaced.
TEST(ReplaceFullTagTest, StartsTakeTheEndsBelowInTurn) {
  Document doc = {"<B>1", "<B>2", "x</B></B>", "</B>", "<B>3"};
  // Taken before the edit, and it must keep the old lines while doc changes, since the reference
  // starts from it.
  const Document start = doc;
  ReplaceFullTag(doc, "<B>", "</B>", "<S>", "</S>");
  ref::Document reference = testing::Strings(start);
  ref::ReplaceFullTag(reference, "<B>", "</B>", "<S>", "</S>");
  EXPECT_EQ(doc, (Lines{"<S>1", "<S>2", "x</S></S>", "</B>", "<S>3"})) << EscapeList(doc);
  EXPECT_EQ(reference, doc);
}

// The counts the window reports after a pass.
TEST(ReplaceCountTest, CountsWhatThePassReplaced) {
  Document doc = {"<b>a</B><B>", "none", "aaa"};
  EXPECT_EQ(ReplaceInDocument(doc, "<B>", "<I>"), 2u);
  EXPECT_EQ(ReplaceInDocument(doc, "aa", "a"), 1u);  // no overlap: "aaa" holds one
  EXPECT_EQ(ReplaceInDocument(doc, "zzz", "y"), 0u);
  // One match on each of the 200000 lines, so a line missed or counted twice changes the total.
  Document big(200000, "<B>x</B>");
  EXPECT_EQ(ReplaceInDocument(big, "x", "yy"), 200000u) << "the parallel path counts too";

  Document tags = {"<B>1", "2</B><B>3</B>", "<B>4"};
  // The count is of starts, not of texts replaced: three starts and two ends change here, since
  // "<B>4" has no end after it, and the result is 3, not 5.
  EXPECT_EQ(ReplaceFullTag(tags, "<B>", "</B>", "<S>", "</S>"), 3u);
}

}  // namespace
}  // namespace tarmelin
