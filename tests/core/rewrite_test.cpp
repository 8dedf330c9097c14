// Deleting selected tags and removing empty tag pairs. Table rows are checked
// on the core and on the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/steps/rewrite.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::EscapeList;
using Lines = std::vector<std::string>;

// Entries are written in capitals because a-z in the document match as capitals while the entry is
// taken as it stands: "<B>" finds "<b>", but an entry "<b>" finds nothing, not even "<b>".
struct DeleteRow {
  const char* what;
  Lines doc;
  Lines entries;
  // Runs parallel to entries: selected[i] decides about entries[i], so the two lists in a row must
  // have the same length and order.
  std::vector<bool> selected;
  // Changes only what a selected </P> turns into. A selected <P> is still removed outright, and an
  // unselected </P> stays.
  bool paragraphToBreak;
  Lines want;
};

// Entries take their turns in list order, each over the whole document, and a turn goes on until
// the entry no longer occurs: "<<B>B>" becomes "<B>" and then "". A tag formed after its own turn
// stays, so with <B> before <I>, "<<I>B>" ends as "<B>".
TEST(DeleteSelectedTagsTest, RemovesEveryOccurrenceEntryByEntry) {
  // The long stretch shows why order counts. In "a<<B><I><I><I>B>z", taking <I> first leaves
  // "a<<B>B>z", and the turn of <B> then removes both, giving "az". Taking <B> first leaves
  // "a<<I><I><I>B>z", and deleting <I> forms a <B> whose turn is over: "a<B>z". With the break
  // option the <BR> put in keeps the halves apart, so "<</p>/P>" becomes "<<BR>/P>" and no new
  // </P> appears.
  const DeleteRow rows[] = {
      {"a-z match either case, closing tag is its own entry",
       {"a<b>c</B>d"},
       {"</B>", "<B>"},
       {false, true},
       false,
       {"ac</B>d"}},
      {"option turns </P> into <BR>", {"x</p>y</P>"}, {"</P>"}, {true}, true, {"x<BR>y<BR>"}},
      {"without the option </P> goes", {"x</p>y</P>"}, {"</P>"}, {true}, false, {"xy"}},
      {"with the option <P> is still removed",
       {"<p>a</p>"},
       {"</P>", "<P>"},
       {true, true},
       true,
       {"a<BR>"}},
      {"option has no effect on an unselected </P>",
       {"<p>a</p>"},
       {"</P>", "<P>"},
       {false, true},
       true,
       {"a</p>"}},
      {"a deletion that joins two halves removes that one too",
       {"<<B>B>"},
       {"<B>"},
       {true},
       false,
       {""}},
      {"<B> is formed only after <I>, which comes later",
       {"<<I>B>"},
       {"<B>", "<I>"},
       {true, true},
       false,
       {"<B>"}},
      {"the other way round both go", {"<<B>I>"}, {"<B>", "<I>"}, {true, true}, false, {""}},
      {"a </P> inside </P> becomes one <BR>", {"<</p>/P>"}, {"</P>"}, {true}, true, {"<<BR>/P>"}},
      {"nested </P> without the option", {"<</P>/P>>"}, {"</P>"}, {true}, false, {">"}},
      {"the <BR> put in is deleted by a later <BR> entry",
       {"a</p>b<br>"},
       {"</P>", "<BR>"},
       {true, true},
       true,
       {"ab"}},
      {"an earlier <BR> entry leaves the new <BR>",
       {"a</p>b<br>"},
       {"<BR>", "</P>"},
       {true, true},
       true,
       {"a<BR>b"}},
      {"Cyrillic is compared exactly",
       {"<p title=\xF2>x<p title=\xD2>"},
       {"<P TITLE=\xF2>"},
       {true},
       false,
       {"x<p title=\xD2>"}},
      {"nothing selected", {"<B>x</B>"}, {"</B>", "<B>"}, {false, false}, false, {"<B>x</B>"}},
      {"an entry that is not there", {"<B>x"}, {"<I>"}, {true}, false, {"<B>x"}},
      {"an entry holding a-z never matches", {"<b>"}, {"<b>"}, {true}, false, {"<b>"}},
      {"lines are never removed here",
       {"  <B>  ", "<B>", "keep"},
       {"<B>"},
       {true},
       false,
       {"    ", "", "keep"}},
      {"every line, every occurrence",
       {"<I>1<i>", "2", "<i><I><I>"},
       {"<I>"},
       {true},
       false,
       {"1", "2", ""}},
      {"entries that are not whole tags",
       {"<B x<B>>"},
       {"<B", "X<B>"},
       {false, true},
       false,
       {"<B >"}},
      {"a tag with a < inside", {"<<<B>B>>x"}, {"<<B>", "<B>"}, {true, true}, false, {">x"}},
      {"a tag forms across a long stretch of deleted ones",
       {"a<<B><I><I><I>B>z"},
       {"<I>", "<B>"},
       {true, true},
       false,
       {"az"}},
      {"the same stretch deleted after that tag's turn",
       {"a<<B><I><I><I>B>z"},
       {"<B>", "<I>"},
       {true, true},
       false,
       {"a<B>z"}},
      {"empty document", {}, {"<B>"}, {true}, false, {}},
  };
  for (const DeleteRow& r : rows) {
    // Both functions edit the document in place, so each run gets its own copy and the row stays
    // intact for the next.
    Document core = r.doc;
    ref::Document reference = r.doc;
    DeleteSelectedTags(core, r.entries, r.selected, r.paragraphToBreak);
    ref::DeleteSelectedTags(reference, r.entries, r.selected, r.paragraphToBreak);
    EXPECT_EQ(core, r.want) << r.what << ": " << EscapeList(core);
    // The same entries read where an inventory keeps them, in its order.
    TagInventory inventory(InventoryOrder::Insertion);
    // Insertion order keeps the indexes equal to those of r.entries, which r.selected relies on. A
    // sorted inventory would also change results: </P> would come before <BR>, and "a</p>b<br>"
    // would end as "ab" where the row wants "a<BR>b".
    for (const std::string& e : r.entries) inventory.AddItem(e);
    Document fromInventory = r.doc;
    DeleteSelectedTags(fromInventory, inventory, r.selected, r.paragraphToBreak);
    EXPECT_EQ(fromInventory, r.want)
        << "from an inventory, " << r.what << ": " << EscapeList(fromInventory);
    EXPECT_EQ(reference, r.want) << "reference, " << r.what << ": " << EscapeList(reference);
  }
}

// The callback hears the index of unselected entries too, and of selected ones that occur nowhere,
// so a caller can count up to the length of the list whatever the document holds.
TEST(DeleteSelectedTagsTest, ProgressGetsEveryEntryIndexInOrder) {
  for (const Document& start : {Document{}, Document{"<B>x</B>", "<I>"}}) {
    Document doc = start;
    std::vector<std::size_t> seen;
    DeleteSelectedTags(doc, Lines{"</B>", "<B>", "<I>", "<U>"}, {false, true, false, true}, false,
                       [&](std::size_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3})) << EscapeList(start);
  }
  // The reverse case: the document has a tag but the list is empty, so there is no index to
  // report.
  Document doc = {"<B>"};
  std::vector<std::size_t> seen;
  DeleteSelectedTags(doc, Lines{}, {}, false, [&](std::size_t i) { seen.push_back(i); });
  EXPECT_TRUE(seen.empty());
}

TEST(DeleteSelectedTagsTest, LinesLeftBlankAreThenRemoved) {
  // The command: delete, then remove blank lines, the last line included.
  Document doc = {"<B>x</B>", " <B> \t", "<b></b>"};
  // Leaves "x", a line of two spaces and a tab, and an empty line. Deleting alone keeps all three;
  // the next call drops the last two, as white space alone counts as blank.
  DeleteSelectedTags(doc, Lines{"</B>", "<B>"}, {true, true}, false);
  RemoveBlankLines(doc);
  EXPECT_EQ(doc, (Lines{"x"}));
}

// ---------------------------------------------------------------------------

TEST(EmptyPairTest, IsTheEntryFollowedByItsClosingTag) {
  // The closing name runs from after the "<" to the first space, or to the final ">" if there is
  // none. Only a space cuts it: "<FONT SIZE=2>" closes with "</FONT>", while "<TD" with a tab
  // keeps everything after the tab. In "< P>" the space comes at once, so the name is empty and
  // the end is "</>".
  struct Row {
    std::string entry, pair;
  };
  const Row rows[] = {
      {"<B>", "<B></B>"},  {"<FONT SIZE=2>", "<FONT SIZE=2></FONT>"}, {"<>", "<></>"},
      {"< P>", "< P></>"}, {"<TD\tW=5>", "<TD\tW=5></TD\tW=5>"},      {"<<B>", "<<B></<B>"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(EmptyPair(r.entry), r.pair);
    EXPECT_EQ(ref::EmptyPair(r.entry), r.pair);
  }
}

struct PairsRow {
  const char* what;
  Lines doc;
  Lines entries;
  Lines want;
  // Counts pairs removed, not entries or lines. In the row of five, the first line gives two for
  // <B>, the next two lines one each for <I> and <U>, and the last line one more for <B>.
  std::size_t count;
};

// One pass over the entries, in list order. Removing a pair can uncover another of the same entry,
// which goes in the same turn, but a pair uncovered for an entry already passed stays: with <B>
// before <I>, "<B><I></I></B>" ends as "<B></B>" and the count is 1.
TEST(RemoveEmptyPairsTest, RemovesOpeningEntriesFollowedAtOnceByTheirEnd) {
  // In "</<B><B<></B<></>" two pairs overlap: "<B<></B<>" starts first, but "<></>" belongs to the
  // earlier entry. Removing that one takes away the "<>" the longer pair needs for its end, so
  // only one pair is counted.
  const PairsRow rows[] = {
      {"plain pair", {"a<B></B>b"}, {"<B>"}, {"ab"}, 1},
      {"lower-case opening", {"a<b></B>b"}, {"<B>"}, {"ab"}, 1},
      {"lower-case closing", {"a<B></b>b"}, {"<B>"}, {"ab"}, 1},
      {"a space between keeps the pair", {"a<B> </B>b"}, {"<B>"}, {"a<B> </B>b"}, 0},
      {"attributes", {"<FONT SIZE=2></FONT>"}, {"<FONT SIZE=2>"}, {""}, 1},
      {"only its own entry removes a pair",
       {"<FONT SIZE=3></FONT>"},
       {"<FONT SIZE=2>"},
       {"<FONT SIZE=3></FONT>"},
       0},
      {"outer pair of a later entry stays", {"<B><I></I></B>"}, {"<B>", "<I>"}, {"<B></B>"}, 1},
      {"an inner pair of an earlier entry uncovers a later one",
       {"<I><B></B></I>"},
       {"<B>", "<I>"},
       {""},
       2},
      {"a pair around a pair of the same entry", {"<B><B></B></B>"}, {"<B>"}, {""}, 2},
      {"a line left empty stays", {"<P></P>", "x"}, {"<P>"}, {"", "x"}, 1},
      {"closing entries are passed over", {"<B></B>"}, {"</B>"}, {"<B></B>"}, 0},
      {"five pairs over three lines",
       {"<B></B>x<b></b>", "<I></I>", "y<U></U>z<u> </u>", "<B></b>"},
       {"<B>", "<I>", "<U>"},
       {"x", "", "yz<u> </u>", ""},
       5},
      {"the empty tag", {"<></>"}, {"<>"}, {""}, 1},
      {"a name cut at its first space", {"< P></>", "< P></P>"}, {"< P>"}, {"", "< P></P>"}, 1},
      {"an entry holding a-z never matches", {"<b></b>"}, {"<b>"}, {"<b></b>"}, 0},
      {"a name holding <", {"<<B></<B>", "<<B><<B></<B></<B>"}, {"<<B>"}, {"", ""}, 3},
      {"a pair starting inside a pair of a later entry goes first",
       {"</<B><B<></B<></>"},
       {"<>", "<B<>"},
       {"</<B><B<></B"},
       1},
      {"no entries", {"<B></B>"}, {}, {"<B></B>"}, 0},
      {"empty document", {}, {"<B>"}, {}, 0},
  };
  for (const PairsRow& r : rows) {
    Document core = r.doc;
    ref::Document reference = r.doc;
    // The call returns the count and edits the document, so the text compared next is the result
    // of this same call.
    EXPECT_EQ(RemoveEmptyPairs(core, r.entries), r.count) << r.what;
    EXPECT_EQ(core, r.want) << r.what << ": " << EscapeList(core);
    EXPECT_EQ(ref::RemoveEmptyPairs(reference, r.entries), r.count) << "reference, " << r.what;
    EXPECT_EQ(reference, r.want) << "reference, " << r.what << ": " << EscapeList(reference);
  }
}

TEST(RemoveEmptyPairsTest, SecondRunRemovesWhatTheFirstUncovered) {
  Document doc = {"<B><I></I></B>"};
  const Lines entries = {"<B>", "<I>"};
  // The turn of <B> comes while <I></I> still stands between its tags, so this run removes only
  // the inner pair. The second run finds "<B></B>", and the third has nothing left to do.
  EXPECT_EQ(RemoveEmptyPairs(doc, entries), 1u);
  EXPECT_EQ(RemoveEmptyPairs(doc, entries), 1u);
  EXPECT_EQ(doc, (Lines{""}));
  EXPECT_EQ(RemoveEmptyPairs(doc, entries), 0u);
}

TEST(RemoveEmptyPairsTest, ProgressGetsOpeningAndClosingEntries) {
  Document doc = {"<B></B>"};
  std::vector<std::size_t> seen;
  // Closing entries remove nothing here, yet their indexes are reported, as is that of "</I>",
  // which the document does not hold. The indexes are those of the full list, not of the opening
  // entries alone.
  RemoveEmptyPairs(doc, Lines{"</B>", "</I>", "<B>"}, [&](std::size_t i) { seen.push_back(i); });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace tarmelin
