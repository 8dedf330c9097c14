// What a tag is, which tags are protected, tag names, and both kinds of
// inventory. Table rows are checked on the core and on the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/tags.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::EscapeList;
using Tags = std::vector<std::string>;

// Copies each found view into a string of its own, in the order found, so the result compares
// directly with the wanted rows and with the reference's list.
Tags CoreTags(std::string_view line) {
  Tags out;
  for (std::string_view t : FindTags(line)) out.emplace_back(t);
  return out;
}

// After a tag is cut, the search goes on with the rest of the line by the same rule. In "1 < 2
// <I>" the first "<" stands at byte 2 and the first ">" is the last byte, so the whole of "< 2
// <I>" is one tag and the inner "<" starts none of its own.
TEST(TagsTest, FindTagsCutsFromFirstLessThanToFirstGreaterThan) {
  struct Row {
    std::string line;
    Tags want;
  };
  const Row rows[] = {
      {"<P>Text</P>", {"<P>", "</P>"}},
      {"a > b <B>", {}},             // the first ">" stands before the first "<"
      {"x <B> y > z <I>", {"<B>"}},  // a stray ">" hides the rest of the line
      {"<B", {}},
      {"a <<B>", {"<<B>"}},
      {"1 < 2 <I>", {"< 2 <I>"}},
      {"<>", {"<>"}},
      {"<><>", {"<>", "<>"}},
      {"<a\nb>c\n<d>", {"<a\nb>", "<d>"}},  // LF bytes are ordinary
      {"", {}},
      {"plain text", {}},
      {">", {}},
      {"<", {}},
      {"<B>>", {"<B>"}},
      {"<B>x>y<I>", {"<B>"}},
      {"<B><I", {"<B>"}},
      {"< /P>", {"< /P>"}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CoreTags(r.line), r.want) << Escape(r.line);
    EXPECT_EQ(ref::FindTags(r.line), r.want) << "reference: " << Escape(r.line);
    // The callback form is held to the same rows, so a change to how tags are cut has to reach
    // FindTags, ForEachTag and the reference together.
    Tags each;
    ForEachTag(r.line, [&](std::string_view t) { each.emplace_back(t); });
    EXPECT_EQ(each, r.want) << "ForEachTag: " << Escape(r.line);
  }
}

// The entries are beginnings of tags without a ">", except "</A>", which is whole. That is why
// "<A" also covers "<ADDRESS>", while "</ABBR>" and "</A >" match nothing here.
TEST(TagsTest, ProtectedTagsHoldTheFifteenEntriesInOrder) {
  const std::vector<std::string> want = {"<META",   "</META", "<HTML",  "</HTML", "<TITLE",
                                         "</TITLE", "<BODY",  "</BODY", "<HEAD",  "</HEAD",
                                         "<A",      "</A>",   "<IMG",   "<MAP",   "</MAP"};
  // Stops the test on a different size, since the loop below indexes ProtectedTags by the
  // positions of the wanted list.
  ASSERT_EQ(ProtectedTags.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(ProtectedTags[i], want[i]) << i;
  EXPECT_EQ(ref::ProtectedTags(), want);
}

// A tag is protected when its upper-cased text contains an entry at any offset. "< b <A>" holds
// "<A" at byte 4 and is protected; "< A>" has a space between the two bytes and "<TABLE>" has its
// "A" after a "T", so neither is.
TEST(TagsTest, IsProtectedTagLooksAnywhereInTheUpperCasedTag) {
  struct Row {
    std::string tag;
    bool want;
  };
  const Row rows[] = {
      {"<a href=x.htm>", true},
      {"<IMG SRC=x.gif>", true},
      {"<BODY BGCOLOR=white>", true},
      {"<HEADER>", true},
      {"<ADDRESS>", true},
      {"<abbr>", true},
      {"<AREA shape=rect>", true},
      {"< b <A>", true},
      {"</A>", true},
      {"</a>", true},
      {"<meta name=x>", true},
      {"</Meta>", true},
      {"<html>", true},
      {"</HTML>", true},
      {"<title>", true},
      {"</TITLE>", true},
      {"</body>", true},
      {"<head>", true},
      {"</HEAD>", true},
      {"<map name=m>", true},
      {"</MAP>", true},
      {"<img>", true},
      {"</A >", false},
      {"</ABBR>", false},
      {"</IMG>", false},
      {"<B>", false},
      {"<P>", false},
      {"<>", false},
      {"</>", false},
      {"<\xC0>", false},
      {"<TABLE>", false},
      {"< A>", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsProtectedTag(r.tag), r.want) << Escape(r.tag);
    EXPECT_EQ(ref::IsProtectedTag(r.tag), r.want) << "reference: " << Escape(r.tag);
  }
}

// The name starts after the first byte. In "<FONT SIZE=2>" the first space is at byte 5, so bytes
// 1 to 4 give "FONT". A tab does not end a name, so "<TD\tWIDTH=5>" keeps everything up to its
// last byte. Empty and one-byte input must give an empty name.
TEST(TagsTest, TagNameEndsAtTheFirstSpaceOrBeforeTheLastByte) {
  struct Row {
    std::string tag, name;
  };
  const Row rows[] = {
      {"<P>", "P"},
      {"<FONT SIZE=2>", "FONT"},
      {"<BR >", "BR"},
      {"< P>", ""},
      {"<>", ""},
      {"<TD\tWIDTH=5>", "TD\tWIDTH=5"},
      {"<TABLE WIDTH=100>", "TABLE"},
      {"</B>", "/B"},
      {"<A  B>", "A"},
      {"<", ""},
      {"", ""},
      {"<B", ""},   // too short: nothing between
      {" x>", ""},  // a space right at the start leaves no name
  };
  for (const Row& r : rows) {
    EXPECT_EQ(std::string(TagName(r.tag)), r.name) << Escape(r.tag);
    EXPECT_EQ(ref::TagName(r.tag), r.name) << "reference: " << Escape(r.tag);
  }
}

// Two bytes decide, so "</" counts without any ">", and input shorter than that is answered with
// false.
TEST(TagsTest, ClosingTagsStartWithLessThanSlash) {
  EXPECT_TRUE(IsClosingTag("</P>"));
  EXPECT_TRUE(IsClosingTag("</"));
  EXPECT_FALSE(IsClosingTag("< /P>"));
  EXPECT_FALSE(IsClosingTag("<>"));
  EXPECT_FALSE(IsClosingTag("<"));
  EXPECT_FALSE(IsClosingTag(""));
}

// ---------------------------------------------------------------------------

std::vector<std::string> Scan(const std::vector<std::string>& lines, InventoryOrder order) {
  // A new inventory for every call, so the same lines can be scanned once in each order without
  // one run seeing the other's items.
  TagInventory inv(order);
  for (const std::string& line : lines) ScanLine(line, inv);
  return inv.Items();
}

// Add returns true when the upper-cased tag is a new item, and false both for a known tag and for
// a protected one. Only ASCII letters are raised, so the bytes F2 and D2 stay different and make
// two items. The eight calls here leave four items.
TEST(TagInventoryTest, AddUpperCasesAndKeepsOneItemPerSpelling) {
  TagInventory inv;
  EXPECT_TRUE(inv.Add("<font size=2>"));
  EXPECT_FALSE(inv.Add("<Font Size=2>"));
  EXPECT_TRUE(inv.Add("<FONT  SIZE=2>"));              // nothing collapsed inside a tag
  EXPECT_TRUE(inv.Add("<p title=\xF2\xE5\xF1\xF2>"));  // Cyrillic keeps its case
  EXPECT_TRUE(inv.Add("<p title=\xD2\xC5\xD1\xD2>"));
  EXPECT_FALSE(inv.Add("<P TITLE=\xF2\xE5\xF1\xF2>"));
  EXPECT_FALSE(inv.Add("<a href=x>"));
  EXPECT_FALSE(inv.Add("<IMG SRC=x.gif>"));
  // A space sorts below "S", so the spelling with two spaces comes first.
  EXPECT_EQ(inv.Items(),
            (std::vector<std::string>{"<FONT  SIZE=2>", "<FONT SIZE=2>",
                                      "<P TITLE=\xD2\xC5\xD1\xD2>", "<P TITLE=\xF2\xE5\xF1\xF2>"}));
}

// The prefixes are compared with the upper-cased tag: "</b>" fits "</B>", but "</b >" has a space
// where the prefix has ">" and is refused.
TEST(TagInventoryTest, TakeOnlyKeepsTheTagsThatStartWithAPrefix) {
  TagInventory inv;
  inv.TakeOnly(std::vector<std::string>{"<FONT", "</B>"});
  for (const char* tag : {"<font size=2>", "<B>", "</b>", "</b >", "<FON>", "<FONT>", "<font>"})
    inv.Add(tag);
  EXPECT_EQ(inv.Items(), (std::vector<std::string>{"</B>", "<FONT SIZE=2>", "<FONT>"}));
  // "<FONT>" and "<font>" make the two; "<FONT SIZE=2>" is an item with its own count.
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<FONT>")), 2u);
  // More prefixes than the quick test tells apart.
  TagInventory many;
  std::vector<std::string> prefixes;
  // Ten prefixes, "<Q0X" to "<Q9X", that differ in one byte. "<Q5>" lacks the "X", "<QXX>" the
  // digit, and "<Q9Y>" differs in the last byte, so all three are left out.
  for (char c = '0'; c <= '9'; ++c) prefixes.push_back(std::string("<Q") + c + "X");
  many.TakeOnly(prefixes);
  for (const char* tag : {"<q9x>", "<Q0X Y>", "<Q5>", "<QXX>", "<q7xz>", "<Q9Y>"}) many.Add(tag);
  EXPECT_EQ(many.Items(), (std::vector<std::string>{"<Q0X Y>", "<Q7XZ>", "<Q9X>"}));
  // An empty list takes nothing, whereas std::nullopt below lifts the restriction. Neither drops
  // the items already held.
  inv.TakeOnly(std::vector<std::string>{});
  EXPECT_TRUE(inv.TakesNone());
  EXPECT_FALSE(inv.Add("<FONT X>"));
  EXPECT_EQ(ScanLine("<FONT Y> <B>", inv), 0u);
  inv.TakeOnly(std::nullopt);
  EXPECT_TRUE(inv.Add("<B>"));
  EXPECT_FALSE(inv.Add("<font>"));  // still known, not forgotten by the cache
  // The two met before the restriction changed and the one met after it was lifted.
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<FONT>")), 3u);
}

TEST(TagInventoryTest, SortedAndInsertionOrders) {
  // "<A1>" contains the protected "<A" and shows up in neither order. "<>" sorts first because ">"
  // is a lower byte than any letter.
  const std::vector<std::string> lines = {"<U> <b>", "<\xC0> <i> <B>", "<u> <A1> <>"};
  // Sorted: ascending unsigned bytes, so "<\xC0>" comes after every ASCII tag.
  EXPECT_EQ(Scan(lines, InventoryOrder::Sorted),
            (std::vector<std::string>{"<>", "<B>", "<I>", "<U>", "<\xC0>"}));
  EXPECT_EQ(Scan(lines, InventoryOrder::Insertion),
            (std::vector<std::string>{"<U>", "<B>", "<\xC0>", "<I>", "<>"}));
  // The reference keeps plain lists, and its last argument chooses sorted or appended; each list
  // is carried from line to line as the inventory is.
  std::vector<std::string> sorted, appended;
  for (const std::string& line : lines) {
    ref::ScanLine(line, sorted, true);
    ref::ScanLine(line, appended, false);
  }
  EXPECT_EQ(sorted, Scan(lines, InventoryOrder::Sorted));
  EXPECT_EQ(appended, Scan(lines, InventoryOrder::Insertion));
}

// An index is a position in the current order and not a lasting handle: "<U>" goes from 0 to 1 to
// 2 as "<B>" and "<C>" are added before it. Look it up again after any addition to a sorted
// inventory.
TEST(TagInventoryTest, IndexesFollowTheOrderAfterEveryAddition) {
  TagInventory inv;
  inv.Add("<U>");
  EXPECT_EQ(inv.At(0), "<U>");
  EXPECT_EQ(inv.IndexOf("<U>"), 0u);
  inv.Add("<B>");  // a smaller item moves "<U>" up
  EXPECT_EQ(inv.At(0), "<B>");
  EXPECT_EQ(inv.At(1), "<U>");
  EXPECT_EQ(inv.IndexOf("<U>"), 1u);
  inv.Add("<C>");
  EXPECT_EQ(inv.IndexOf("<U>"), 2u);
  EXPECT_EQ(inv.IndexOf("<C>"), 1u);
  // An unknown item gives the largest std::size_t, which must not be passed on as an index.
  EXPECT_EQ(inv.IndexOf("<X>"), static_cast<std::size_t>(-1));
  EXPECT_TRUE(inv.Contains("<C>"));
  EXPECT_FALSE(inv.Contains("<c>"));  // items are looked up as they are

  // In insertion order a later, smaller item goes to the end, so earlier indexes stay valid.
  TagInventory dialog(InventoryOrder::Insertion);
  dialog.Add("<U>");
  dialog.Add("<B>");
  EXPECT_EQ(dialog.At(0), "<U>");
  EXPECT_EQ(dialog.IndexOf("<B>"), 1u);
  EXPECT_EQ(dialog.order(), InventoryOrder::Insertion);
}

TEST(TagInventoryTest, OccurrencesCountEveryUnprotectedTagMet) {
  TagInventory inv;
  // This line gives "<B>" four times in two spellings and "</B>" once; the next line brings the
  // fifth "<B>". The protected "<a href=1>" is not counted.
  ScanLine("<b>x<B>y<b></b><a href=1><B>", inv);
  ScanLine("<i><b>", inv);
  ASSERT_EQ(inv.Items(), (std::vector<std::string>{"</B>", "<B>", "<I>"}));
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<B>")), 5u);
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("</B>")), 1u);
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<I>")), 1u);

  // Clearing forgets the counts and the spellings already seen.
  inv.Clear();
  // Had the old state survived, "<b>" would be refused as known, or its count would go on from
  // five instead of starting at one.
  EXPECT_TRUE(inv.Empty());
  EXPECT_TRUE(inv.Add("<b>"));
  EXPECT_EQ(inv.Count(), 1u);
  EXPECT_EQ(inv.Occurrences(0), 1u);
}

TEST(TagInventoryTest, LongTagsThatShareTheirStartAndEndAreTold) {
  // Long tags alike in their first and last bytes, told apart only by one
  // byte far inside, or alike but for case there; each met several times.
  auto tag = [](char mid, char a) {
    return "<font face=\"" + std::string(60, a) + mid + std::string(10, a) + "\">";
  };
  TagInventory inv;
  for (const std::string& t :
       {tag('1', 'a'), tag('2', 'a'), tag('1', 'a'), tag('1', 'A'), tag('2', 'a'), tag('1', 'a')})
    inv.Add(t);
  auto upper = [](char mid) {
    return "<FONT FACE=\"" + std::string(60, 'A') + mid + std::string(10, 'A') + "\">";
  };
  // Of the six tags, four have "1" in the middle, one of them in upper case, and two have "2". A
  // comparison of length and outer bytes alone would merge them into one item.
  ASSERT_EQ(inv.Items(), (std::vector<std::string>{upper('1'), upper('2')}));
  EXPECT_EQ(inv.Occurrences(0), 4u);
  EXPECT_EQ(inv.Occurrences(1), 2u);
  // A long protected tag stays out, however often it comes.
  const std::string meta = "<meta name=x content=\"" + std::string(80, 'm') + "\">";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(inv.Add(meta));
  EXPECT_EQ(inv.Count(), 2u);
}

TEST(TagInventoryTest, ManyDistinctTagsAreCountedAndOrdered) {
  // More spellings than any small cache holds, each met three times in two
  // spellings of case.
  TagInventory inv;
  std::vector<std::string> want;
  // Rounds 0 and 2 use lower case and round 1 upper case. All three reach the same item, so Add
  // may return true in round 0 alone.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 6000; ++i) {
      std::string tag = "<t" + std::to_string(i) + ">";
      if (round == 1) tag = "<T" + std::to_string(i) + ">";
      const bool added = inv.Add(tag);
      EXPECT_EQ(added, round == 0) << tag;
      if (round == 0) want.push_back("<T" + std::to_string(i) + ">");
    }
  }
  // Byte order is not number order: "<T10>" comes before "<T1>" because "0" is lower than ">".
  std::sort(want.begin(), want.end());
  ASSERT_EQ(inv.Items(), want);
  for (std::size_t i = 0; i < want.size(); i += 997) EXPECT_EQ(inv.Occurrences(i), 3u) << want[i];
}

// AddItem stores the bytes as given and adds nothing to the count, while Add raises the case
// first. So "<u>" meets the item "<U>" and gives it its first occurrence, but "<X>" becomes a new
// item beside "<x>", whose count stays at 0.
TEST(TagInventoryTest, AddItemTakesItemsVerbatim) {
  TagInventory inv(InventoryOrder::Insertion);
  EXPECT_TRUE(inv.AddItem("<U>"));
  EXPECT_TRUE(inv.AddItem("<x>"));  // no upper-casing
  EXPECT_FALSE(inv.AddItem("<U>"));
  EXPECT_FALSE(inv.Add("<u>"));
  EXPECT_TRUE(inv.Add("<X>"));
  EXPECT_EQ(inv.Items(), (std::vector<std::string>{"<U>", "<x>", "<X>"}));
  EXPECT_EQ(inv.Occurrences(0), 1u);  // the "<u>" met after copying
  EXPECT_EQ(inv.Occurrences(1), 0u);
}

TEST(TagInventoryTest, ScanLineTellsHowManyWereAdded) {
  TagInventory inv;
  EXPECT_EQ(ScanLine("<P>Text</P>", inv), 2u);
  EXPECT_EQ(inv.Count(), 2u);
  // "<p>" is already known and the next three tags are protected, which leaves "<i>" as the one
  // addition.
  EXPECT_EQ(ScanLine("<p><HTML><BODY></BODY><i>", inv), 1u);
  EXPECT_EQ(ScanLine("a > b <B>", inv), 0u);
  EXPECT_EQ(inv.Items(), (std::vector<std::string>{"</P>", "<I>", "<P>"}));
}

TEST(TagInventoryTest, MovedInventoryKeepsItsItems) {
  TagInventory inv;
  ScanLine("<U><B><b>", inv);
  TagInventory moved(std::move(inv));
  EXPECT_EQ(moved.Items(), (std::vector<std::string>{"<B>", "<U>"}));
  // The moved inventory must still know its spellings, or "<u>" would be added a second time.
  EXPECT_FALSE(moved.Add("<u>"));
  EXPECT_TRUE(moved.Add("<I>"));
  EXPECT_EQ(moved.At(1), "<I>") << EscapeList(moved.Items());
}

// An inventory merged into an empty one shares its items; whichever of the
// two changes afterwards must leave the other as it was.
TEST(TagInventoryTest, MergedInventoriesChangeIndependently) {
  TagInventory first;
  ScanLine("<U><B><b>", first);
  TagInventory second;
  second.Merge(first);
  // Both kinds of change are tried on the source after the merge: a new item, and a higher count
  // for an old one. "<B>" rises to 3 in the first inventory and has to stay at 2 in the second.
  EXPECT_TRUE(first.Add("<I>"));
  EXPECT_FALSE(first.Add("<b>"));
  EXPECT_EQ(first.Items(), (std::vector<std::string>{"<B>", "<I>", "<U>"}));
  EXPECT_EQ(first.Occurrences(0), 3u);
  EXPECT_EQ(second.Items(), (std::vector<std::string>{"<B>", "<U>"}));
  EXPECT_EQ(second.Occurrences(0), 2u);

  TagInventory third(InventoryOrder::Insertion);
  third.Merge(second);
  EXPECT_FALSE(third.Add("<A1>"));  // protected
  EXPECT_TRUE(third.Add("<S>"));
  // The items come in the order they were first met, "<U>" before "<B>", although the inventory
  // merged in lists them sorted.
  EXPECT_EQ(third.Items(), (std::vector<std::string>{"<U>", "<B>", "<S>"}));
  EXPECT_EQ(second.Items(), (std::vector<std::string>{"<B>", "<U>"}));
  // Clearing the source must leave the merged items and their counts in place.
  second.Clear();
  EXPECT_EQ(third.Count(), 3u);
  EXPECT_EQ(third.Occurrences(1), 2u);
}

// Counts pass 32 bits without wrapping: merging an inventory into itself
// doubles every count.
TEST(TagInventoryTest, CountsGoPastThirtyTwoBits) {
  TagInventory inv;
  ScanLine("<B><B><I>", inv);
  // Source and target are the same object here, so Merge has to cope with counts that change while
  // it reads them. After 33 doublings "<B>" goes from 2 to 17179869184 and "<I>" from 1 to
  // 8589934592, both above the 32-bit limit of 4294967295.
  for (int i = 0; i < 33; ++i) inv.Merge(inv);
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<B>")), std::uint64_t{2} << 33);
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<I>")), std::uint64_t{1} << 33);
  EXPECT_FALSE(inv.Add("<b>"));
  EXPECT_FALSE(inv.Add("<b>"));  // the second time from the cache of spellings
  EXPECT_EQ(inv.Occurrences(inv.IndexOf("<B>")), (std::uint64_t{2} << 33) + 2);
  TagInventory copy;
  ScanLine("<i>", copy);
  // The target already holds one "<I>", so this merge has to add the large count to an existing
  // one.
  copy.Merge(inv);
  EXPECT_EQ(copy.Occurrences(copy.IndexOf("<I>")), (std::uint64_t{1} << 33) + 1);
}

}  // namespace
}  // namespace tarmelin
