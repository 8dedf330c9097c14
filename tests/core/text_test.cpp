// The byte primitives every rule is phrased in. Each table row is checked on
// the core and on the reference, since the reference is what the random tests
// trust.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/text/text.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;

// Pins down, row by row, the results of 1-based substring search, copying, deleting and inserting,
// of trimming and blank tests, and of upper casing that folds ASCII letters alone. Each test walks
// its own local table and shares no state with the others; the failure text carries "reference: "
// when the ref:: side is the one that departs from the table. The two folded comparisons at the
// end are checked on the core alone. Positions count from 1 with 0 for not found in Pos, but
// FindFolded counts from 0 and answers npos.
constexpr std::size_t npos = std::string_view::npos;

TEST(TextTest, PosFindsFirstExactOccurrence) {
  struct Row {
    std::string sub, s;
    std::size_t want;
  };
  // An empty needle is never found, not even in an empty text. The NUL row gives its lengths
  // because a string built from a bare literal would stop at the first NUL and test nothing.
  const Row rows[] = {
      {"b", "abc", 2},
      {"abc", "abc", 1},
      {"c", "abc", 3},
      {"ab", "abab", 1},
      {"aa", "baaa", 2},
      {"", "abc", 0},
      {"a", "", 0},
      {"", "", 0},
      {"abcd", "abc", 0},
      {"B", "abc", 0},
      {"\xD0", "a\xD0", 2},
      {"\xF0", "\xD0", 0},
      {std::string("\0b", 2), std::string("a\0b", 3), 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Pos(r.sub, r.s), r.want) << Escape(r.sub) << " in " << Escape(r.s);
    EXPECT_EQ(ref::Pos(r.sub, r.s), r.want)
        << "reference: " << Escape(r.sub) << " in " << Escape(r.s);
  }
}

TEST(TextTest, CopyClampsStartAndCount) {
  struct Row {
    std::string s;
    long long start, count;
    std::string want;
  };
  // A start below 1 is not charged against the count, so -5 with count 2 still gives "ab". The
  // LLONG_MAX rows rule out computing start + count, which would overflow; the count has to be
  // held against what remains, as with start 3 and count 100, where four bytes are left.
  const Row rows[] = {
      {"abcdef", 2, 3, "bcd"},
      {"abcdef", 0, 3, "abc"},  // a start below 1 counts as 1, the count stays 3
      {"abcdef", -5, 2, "ab"},
      {"abcdef", 6, 5, "f"},
      {"abcdef", 3, 100, "cdef"},
      {"abcdef", 7, 1, ""},  // past the last byte
      {"abcdef", 1, -1, ""},
      {"abcdef", 1, 0, ""},
      {"", 1, 1, ""},
      {"", 0, 5, ""},
      {"abcdef", 1, LLONG_MAX, "abcdef"},
      {"abcdef", LLONG_MAX, 1, ""},
      {"abcdef", LLONG_MIN, 2, "ab"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Copy(r.s, r.start, r.count), r.want)
        << Escape(r.s) << " " << r.start << "," << r.count;
    EXPECT_EQ(ref::Copy(r.s, r.start, r.count), r.want)
        << "reference: " << Escape(r.s) << " " << r.start << "," << r.count;
  }
}

TEST(TextTest, DeleteLeavesTheLineForBadStartsAndCounts) {
  struct Row {
    std::string s;
    long long start, count;
    std::string want;
  };
  // Unlike Copy, a start below 1 is not moved up to 1: start 0 with count 2 removes nothing. Only
  // the count is clamped, so 4 with 100 removes "def".
  const Row rows[] = {
      {"abcdef", 2, 3, "aef"},
      {"abcdef", 6, 1, "abcde"},
      {"abcdef", 4, 100, "abc"},
      {"abcdef", 1, LLONG_MAX, ""},
      {"abcdef", 0, 2, "abcdef"},
      {"abcdef", -1, 2, "abcdef"},
      {"abcdef", 7, 1, "abcdef"},
      {"abcdef", 3, 0, "abcdef"},
      {"abcdef", 3, -1, "abcdef"},
      {"", 1, 1, ""},
      {"abcdef", LLONG_MAX, 1, "abcdef"},
  };
  for (const Row& r : rows) {
    // Both functions edit their argument, so each gets a copy and r.s stays whole for the failure
    // text.
    std::string core = r.s, reference = r.s;
    Delete(core, r.start, r.count);
    ref::Delete(reference, r.start, r.count);
    EXPECT_EQ(core, r.want) << Escape(r.s) << " " << r.start << "," << r.count;
    EXPECT_EQ(reference, r.want) << "reference: " << Escape(r.s) << " " << r.start << ","
                                 << r.count;
  }
}

TEST(TextTest, InsertClampsToFrontAndEnd) {
  struct Row {
    std::string piece, s;
    long long start;
    std::string want;
  };
  // The start is the position the piece's first byte takes, so 4 in a text of three bytes appends.
  // LLONG_MIN must be clamped before 1 is subtracted from it, or the subtraction overflows.
  const Row rows[] = {
      {"XY", "abc", 2, "aXYbc"},
      {"XY", "abc", 1, "XYabc"},
      {"XY", "abc", 0, "XYabc"},
      {"XY", "abc", -3, "XYabc"},
      {"XY", "abc", 3, "abXYc"},
      {"XY", "abc", 4, "abcXY"},
      {"XY", "abc", 100, "abcXY"},
      {"", "abc", 2, "abc"},
      {"XY", "", 5, "XY"},
      {"XY", "abc", LLONG_MAX, "abcXY"},
      {"XY", "abc", LLONG_MIN, "XYabc"},
  };
  for (const Row& r : rows) {
    std::string core = r.s, reference = r.s;
    Insert(r.piece, core, r.start);
    ref::Insert(r.piece, reference, r.start);
    EXPECT_EQ(core, r.want) << Escape(r.piece) << " into " << Escape(r.s) << " at " << r.start;
    EXPECT_EQ(reference, r.want) << "reference: " << Escape(r.piece) << " at " << r.start;
  }
}

TEST(TextTest, TrimAndIsBlankCutEveryByteUpTo0x20) {
  struct Row {
    std::string s, trimmed;
  };
  // Bytes have to be compared as unsigned: where char is signed, 0x80 and 0xFF are negative and
  // would be cut as if below 0x20. The literal with 0x1F is split because a hex escape would
  // otherwise take the following "a" as another digit.
  const Row rows[] = {
      {"", ""},
      {"   ", ""},
      {"\t\r\n\x1A\x01", ""},
      {std::string("\0 a\0", 4), "a"},
      {" a b ", "a b"},
      {"\x1F"
       "a"
       "\x20",
       "a"},
      {"!", "!"},          // 0x21 stays
      {"\x7F", "\x7F"},    // DEL is above 0x20
      {" \xA0 ", "\xA0"},  // high bytes are not blanks
      {"\x80\xFF", "\x80\xFF"},
      {"  <B>bold</B>  ", "<B>bold</B>"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(std::string(Trim(r.s)), r.trimmed) << Escape(r.s);
    EXPECT_EQ(ref::Trim(r.s), r.trimmed) << "reference: " << Escape(r.s);
    // Blank means that trimming leaves nothing, so the empty text counts as blank too.
    EXPECT_EQ(IsBlank(r.s), r.trimmed.empty()) << Escape(r.s);
    EXPECT_EQ(ref::IsBlank(r.s), r.trimmed.empty()) << "reference: " << Escape(r.s);
  }
}

TEST(TextTest, UpperCasingTouchesOnlyAtoZ) {
  struct Row {
    std::string s, upper;
  };
  // The second row holds the neighbours of both letter ranges: ` and { around a-z, @ and [ around
  // A-Z. An off-by-one in either bound changes one of them.
  const Row rows[] = {
      {"<font Size=2>", "<FONT SIZE=2>"},
      {"az{`@AZ[", "AZ{`@AZ["},
      {"\xF2\xE5\xF1\xF2", "\xF2\xE5\xF1\xF2"},  // Cyrillic in cp1251 keeps its case
      {"\xD0\xB0z", "\xD0\xB0Z"},
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(UpperCase(r.s), r.upper) << Escape(r.s);
    EXPECT_EQ(ref::Upper(r.s), r.upper) << "reference: " << Escape(r.s);
    std::string inPlace = r.s;
    UpperCaseInPlace(inPlace);
    EXPECT_EQ(inPlace, r.upper);
    // A text is upper-cased when casing would change nothing, which includes the empty text and
    // one without letters.
    EXPECT_EQ(IsUpperCased(r.s), r.s == r.upper) << Escape(r.s);
  }
}

TEST(TextTest, FindFoldedMatchesTheUpperCasedLine) {
  struct Row {
    std::string hay, needle;
    std::size_t from, want;
  };
  // Only the hay is folded; the needle is compared as given. Both from and the result are offsets
  // from the start of the hay, so searching "<b><B>" from 1 gives 3, not 2. 0xF0 and 0xD0 differ
  // just in bit 0x20, so folding by clearing that bit without a range check would wrongly match
  // them.
  const Row rows[] = {
      {"a<b>c", "<B>", 0, 1},
      {"a<B>c", "<B>", 0, 1},
      {"a<b>c", "<B>", 2, npos},
      {"<b><B>", "<B>", 1, 3},
      {"xbx", "B", 0, 1},  // a needle starting with a letter
      {"xBx", "B", 0, 1},
      {"abc", "C", 0, 2},  // the last place a needle fits
      {"aab", "AB", 0, 1},
      {"<<<b", "<B", 0, 2},
      {"<b>", "<b>", 0, npos},  // a needle holding a-z never matches
      {"abc", "", 0, npos},
      {"abc", "A", 4, npos},
      {"abc", "A", 3, npos},
      {"ab", "ABC", 0, npos},
      {"\xD0\xB0", "\xD0\xB0", 0, 0},
      {"\xF0", "\xD0", 0, npos},
      {"x\xD0\xD0", "\xD0", 2, 2},
  };
  for (const Row& r : rows)
    EXPECT_EQ(FindFolded(r.hay, r.needle, r.from), r.want)
        << Escape(r.needle) << " in " << Escape(r.hay) << " from " << r.from;
}

TEST(TextTest, EqualsFoldedComparesWholeTexts) {
  EXPECT_TRUE(EqualsFolded("<b>", "<B>"));
  EXPECT_TRUE(EqualsFolded("<B>", "<B>"));
  EXPECT_TRUE(EqualsFolded("", ""));
  EXPECT_FALSE(EqualsFolded("<B>", "<b>"));
  EXPECT_FALSE(EqualsFolded("<B>", "<B> "));
  EXPECT_FALSE(EqualsFolded("\xD0", "\xF0"));
  // Every byte at every place of a text longer than a word: a-z alone fold,
  // and only to A-Z.
  for (int c = 0; c < 256; ++c) {
    // Nineteen bytes make two 8-byte words and three bytes over, so the changed byte visits each
    // place in both words and in the tail.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string hay(19, 'q');
      hay[at] = static_cast<char>(c);
      std::string upper(19, 'Q');
      upper[at] = UpperByte(static_cast<char>(c));
      EXPECT_TRUE(EqualsFolded(hay, upper)) << c << " at " << at;
      // The other letter case, the byte with its high bit flipped, and the next byte. For 0x60 the
      // first of these is @, which must not match although the same flip turns a into A. For 255
      // the last wraps to 0 in the cast.
      for (const int other : {c ^ 0x20, c ^ 0x80, c + 1}) {
        upper[at] = static_cast<char>(other);
        // All other places still hold q against Q and match, so the verdict rests on this one
        // byte.
        EXPECT_EQ(EqualsFolded(hay, upper), UpperByte(static_cast<char>(c)) == upper[at])
            << c << " against " << other << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tarmelin
