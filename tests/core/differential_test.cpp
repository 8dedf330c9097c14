// The fast core held against the straight reference on many random inputs.
//
// Lines are built from a small alphabet ("<", ">", "/", letters of both
// cases, a Cyrillic byte, blanks, LF, and for reading also CR and 0x1A) and
// from tag-like pieces dropped at random places, so that tags nest, overlap
// and form anew when others are deleted. Seeds are fixed: a failure prints
// its input and stays reproducible.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/steps/replace.h"
#include "core/steps/rewrite.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "reference/reference.h"
#include "support/files.h"

namespace tarmelin {
namespace {

using testing::Escape;
using testing::EscapeList;
using Lines = std::vector<std::string>;
using Indexes = std::vector<std::size_t>;

// Stop a test after this many reported mismatches: the first ones tell.
constexpr int kMaxReports = 3;

// Source of the random inputs. Each draw comes from the one engine, so an input depends on the
// seed and on the number and order of the draws before it: adding or moving a draw changes the
// cases that follow. The standard leaves the algorithm of uniform_int_distribution open, so
// another standard library may give other cases for the same seed.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Both ends are included, and `lo` must not exceed `hi`.
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Draws from 1 to 100, so 0 is never true and 100 is always true.
  bool Chance(int percent) { return Int(1, 100) <= percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    // `v` must not be empty, or the range would be 0 to -1. The result refers into `v`: callers
    // that pass a temporary vector have to copy the element within the same expression.
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }

  /// One byte of the line alphabet; `reading` adds CR and 0x1A.
  char Byte(bool reading = false) {
    // Repeating a character raises its odds. Of the 19 bytes here three are "<" and three are ">",
    // so brackets meet often enough to form tags. The reading alphabet has 22 bytes, two of them
    // CR.
    static const std::string line = "<<<>>>//abipBIPR \n\xD0";
    static const std::string page = line + "\r\r\x1A";
    const std::string& a = reading ? page : line;
    return a[static_cast<std::size_t>(Int(0, static_cast<int>(a.size()) - 1))];
  }

  std::string Bytes(int maxLen, bool reading = false) {
    std::string s;
    const int n = Int(0, maxLen);
    for (int i = 0; i < n; ++i) s += Byte(reading);
    return s;
  }

  /// A line of bytes and tag-like pieces, each dropped at a random place of
  /// what is there already, so pieces land inside one another.
  std::string Line(int maxPieces = 6, bool reading = false) {
    // Pairs in matching and in mixed case, names with a blank, empty names, a byte outside ASCII,
    // and bare fragments that become tags only next to other pieces.
    static const std::vector<std::string> pieces = {
        "<B>", "</B>", "<b>", "</b>", "<I>", "</i>", "<P>", "</P>", "</p>", "<p>", "<BR>", "<br>",
        "<>", "</>", "<B ", "< P>", "<P I>", "</P I>", "<\xD0>", "</\xD0>", "<a>", "<P></P>",
        "<b></B>", "<<B>", "B>", "</", "<", ">", " ", "\n",
        // names holding "<": one empty pair can start inside another
        "<B<>", "</B<>", "<<>", "</<>", "<B<></B<>"};
    std::string s;
    const int n = Int(0, maxPieces);
    for (int i = 0; i < n; ++i) {
      // 35% single bytes. Of the other 65%, three in ten come from the seeded texts if there are
      // some, about 20% of the total; the rest come from the fixed list.
      const std::string piece = Chance(35)                      ? std::string(1, Byte(reading))
                                : (!own_.empty() && Chance(30)) ? Pick(own_)
                                                                : Pick(pieces);
      // Both ends of `s` are possible places. "</B>" dropped at 2 into "<B>" gives "<B</B>>",
      // where deleting the inner tag joins the outer one again.
      const auto at = static_cast<std::size_t>(Int(0, static_cast<int>(s.size())));
      s.insert(at, piece);
    }
    return s;
  }

  Lines Doc(int maxLines = 4, int maxPieces = 6) {
    Lines doc;
    const int n = Int(0, maxLines);
    // One line in ten is at most three loose bytes, which yields empty and blank lines. Neither
    // branch asks for the reading alphabet, so these lines never hold CR or 0x1A, though they may
    // hold LF.
    for (int i = 0; i < n; ++i) doc.push_back(Chance(10) ? Bytes(3) : Line(maxPieces));
    return doc;
  }

  /// A tag-shaped text: "<", bytes without ">", ">"; mostly upper-cased.
  std::string Tag() {
    std::string s = "<";
    const int n = Int(0, 4);
    for (int i = 0; i < n; ++i) {
      // Redrawn until it is not ">", so the only ">" is the one added at the end. "<" may occur
      // inside.
      char c;
      do c = Byte();
      while (c == '>');
      s += c;
    }
    s += '>';
    // Inventory items are upper-cased, so most of these look like real entries; the other 15% keep
    // their lower-case letters and test entries that no inventory would hold.
    return Chance(85) ? ref::Upper(s) : s;
  }

  /// Search and replacement texts: pieces, bytes, or nothing.
  std::string Text() {
    static const std::vector<std::string> pieces = {"<B>", "</B>", "<b>", "</b>", "<P>",    "</p>",
                                                    "<",   ">",    "B",   "b",    "<\xD0>", " "};
    // One case in four is empty, one a listed piece, two are loose bytes. Bytes(3) is itself empty
    // one time in four, so 1/4 + 1/8 = 3/8 of the texts are empty.
    switch (Int(0, 3)) {
      case 0:
        return "";
      case 1:
        return Pick(pieces);
      default:
        return Bytes(3);
    }
  }

  /// Makes later lines also hold these texts, their empty pairs and their
  /// fragments, so that a page's extra entries really occur in it.
  void Seed(const Lines& texts) {
    // The pool is replaced, not extended, so Seed({}) switches the seeding off.
    own_.clear();
    for (const std::string& t : texts) {
      own_.push_back(t);
      own_.push_back(ref::EmptyPair(t));
      // The size is made signed before the subtraction: for an empty text the count is then -1 and
      // not a huge unsigned number.
      own_.push_back(ref::Copy(t, 1, static_cast<long long>(t.size()) - 1));
      own_.push_back(ref::Copy(t, 2, static_cast<long long>(t.size())));
      own_.push_back("</" + ref::TagName(t) + ">");
    }
  }

  // Lets std::shuffle draw from the same engine, which keeps shuffled orders tied to the seed as
  // well.
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
  Lines own_;
};

// Copies the found tags into strings, so that the list compares directly with the one from the
// reference.
Lines CoreTags(std::string_view line) {
  Lines out;
  for (std::string_view t : FindTags(line)) out.emplace_back(t);
  return out;
}

// A page for a rewriting command and the entries it gets: the sorted
// inventory of the page, plus a few tag-shaped texts not taken from it (the
// page holds those too, with their empty pairs); now and then in another
// order.
Lines PageAndEntries(Gen& g, Lines& doc, int maxPieces = 6) {
  Lines extras;
  // The extras are drawn before the page, because the page is built from pieces of them.
  const int extra = g.Int(0, 3);
  for (int i = 0; i < extra; ++i) {
    if (g.Chance(90)) {
      extras.push_back(g.Tag());
    } else {
      // Now and then a text that is no tag at all ("", "B>x", "<<", ...),
      // though never one starting with a space, which no tag does.
      std::string text = ref::Upper(g.Bytes(4));
      // Puts "<" in front of a leading space: " B" becomes "< B".
      if (!text.empty() && text[0] == ' ') text = "<" + text;
      extras.push_back(text);
    }
  }
  g.Seed(extras);
  doc = g.Doc(4, maxPieces);
  // Empties the pool again, so that the next page is not built from this page's extras.
  g.Seed({});
  Lines entries;
  ref::RebuildInventory(doc, entries, true);
  // The search runs over the growing list, so an extra is dropped both when the page's inventory
  // has it and when an earlier extra was equal. The entries therefore hold no duplicates.
  for (const std::string& e : extras)
    if (std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
  // The order matters because deleting one entry can form or break a tag that another entry
  // matches. Three times in ten the list is shuffled, so the core cannot rely on sorted entries.
  if (g.Chance(70))
    std::sort(entries.begin(), entries.end());
  else
    std::shuffle(entries.begin(), entries.end(), g.rng());
  return entries;
}

// One digit per entry, in the order of the entries, for the failure report: "101" means the first
// and third are selected.
std::string Flags(const std::vector<bool>& flags) {
  std::string s;
  for (bool f : flags) s += f ? '1' : '0';
  return s;
}

// ---------------------------------------------------------------------------

TEST(DifferentialTest, Primitives) {
  Gen g(1);
  int reports = 0;
  for (int n = 0; n < 20000 && reports < kMaxReports; ++n) {
    const std::string s = g.Chance(50) ? g.Bytes(8, true) : g.Line(3, true);
    // Half of the searched texts are cut out of `s` itself, as random bytes alone would seldom be
    // found in it.
    const std::string sub = g.Chance(50) ? g.Bytes(3) : ref::Copy(s, g.Int(0, 8), g.Int(0, 3));
    const std::string piece = g.Bytes(3);
    // Start and count run from -3 to three past the size, so positions before, at and beyond both
    // ends and negative counts are covered.
    const long long start = g.Int(-3, static_cast<int>(s.size()) + 3);
    const long long count = g.Int(-3, static_cast<int>(s.size()) + 3);
    // Delete and Insert change their argument, so each side works on copies of its own and `s`
    // stays whole for the other checks and for the report.
    std::string coreDel = s, refDel = s, coreIns = s, refIns = s;
    Delete(coreDel, start, count);
    ref::Delete(refDel, start, count);
    Insert(piece, coreIns, start);
    ref::Insert(piece, refIns, start);
    // FindFolded takes a search text already upper-cased and counts from 0, with npos for no
    // match; Pos counts from 1, with 0 for no match. The last part bridges the two: "B" in "aB" is
    // 1 for FindFolded and 2 for ref::Pos on the upper-cased line.
    const bool same =
        Pos(sub, s) == ref::Pos(sub, s) && Copy(s, start, count) == ref::Copy(s, start, count) &&
        coreDel == refDel && coreIns == refIns && std::string(Trim(s)) == ref::Trim(s) &&
        IsBlank(s) == ref::IsBlank(s) && UpperCase(s) == ref::Upper(s) &&
        (FindFolded(s, ref::Upper(sub)) == std::string_view::npos
             ? ref::Pos(ref::Upper(sub), ref::Upper(s)) == 0
             : FindFolded(s, ref::Upper(sub)) + 1 == ref::Pos(ref::Upper(sub), ref::Upper(s)));
    if (!same) {
      ++reports;
      ADD_FAILURE() << "s=" << Escape(s) << " sub=" << Escape(sub) << " piece=" << Escape(piece)
                    << " start=" << start << " count=" << count;
    }
  }
}

TEST(DifferentialTest, FindTagsAndTagName) {
  Gen g(2);
  int reports = 0;
  for (int n = 0; n < 20000 && reports < kMaxReports; ++n) {
    const std::string line = g.Line(8);
    const Lines want = ref::FindTags(line);
    if (CoreTags(line) != want) {
      ++reports;
      ADD_FAILURE() << "FindTags " << Escape(line) << ": core " << EscapeList(CoreTags(line))
                    << ", reference " << EscapeList(want);
    }
    // Walks the tags of the reference, so TagName is checked on the right tags even if FindTags
    // has just differed. The report limit is tested once per round, so one line with several
    // mismatches can exceed it.
    for (const std::string& tag : want) {
      if (std::string(TagName(tag)) != ref::TagName(tag)) {
        ++reports;
        ADD_FAILURE() << "TagName " << Escape(tag) << ": core " << Escape(TagName(tag))
                      << ", reference " << Escape(ref::TagName(tag));
      }
    }
  }
}

TEST(DifferentialTest, IsProtectedTag) {
  Gen g(3);
  // Whole names, names cut short such as "</TITL" and "<im", and single letters. Joined pieces can
  // complete a cut name or run on past a whole one: "<HEA" and "D" give "<HEAD", "<A" and "a" give
  // "<Aa".
  const std::vector<std::string> pieces = {
      "<META",  "</META", "<HTML", "</html", "<TITLE", "</TITL", "<body", "</BODY", "<HEA",
      "</HEAD", "<A",     "</A>",  "</a",    "<IMG",   "<im",    "<MAP",  "</MAP",  "<",
      "/",      ">",      " ",     "a",      "D",      "E",      "\xD0"};
  int reports = 0;
  for (int n = 0; n < 20000 && reports < kMaxReports; ++n) {
    std::string tag = "<";
    const int k = g.Int(0, 4);
    for (int i = 0; i < k; ++i) tag += g.Pick(pieces);
    // Half of the inputs stay without the closing ">", so both functions also have to agree on
    // unfinished tags.
    if (g.Chance(50)) tag += '>';
    if (IsProtectedTag(tag) != ref::IsProtectedTag(tag)) {
      ++reports;
      ADD_FAILURE() << Escape(tag) << ": core " << IsProtectedTag(tag);
    }
  }
}

TEST(DifferentialTest, InventoryBothOrdersAndOccurrences) {
  Gen g(4);
  int reports = 0;
  for (int n = 0; n < 3000 && reports < kMaxReports; ++n) {
    const Lines doc = g.Doc(6);
    TagInventory sorted(InventoryOrder::Sorted), appended(InventoryOrder::Insertion);
    Lines refSorted, refAppended;
    // Counts kept apart from both inventories, keyed by the upper-cased tag: "<b>" and "<B>"
    // together are two occurrences of "<B>". Protected tags are left out, as the inventories do
    // not list them.
    std::map<std::string, std::uint64_t> met;
    bool same = true;
    for (const std::string& line : doc) {
      for (const std::string& tag : ref::FindTags(line)) {
        const bool a = sorted.Add(tag);
        const bool b = appended.Add(tag);
        const bool ra = ref::AddTag(tag, refSorted, true);
        const bool rb = ref::AddTag(tag, refAppended, false);
        // The results of Add are compared for each tag, not just the final lists.
        same = same && a == ra && b == rb;
        if (!ref::IsProtectedTag(tag)) ++met[ref::Upper(tag)];
      }
      // Compared after each line, so a difference that a later line would even out is still
      // caught.
      same = same && sorted.Items() == refSorted && appended.Items() == refAppended;
    }
    // The loop runs only while `same` holds. The lists are equal by then, which makes each index
    // valid in the core's inventory too.
    for (std::size_t i = 0; same && i < refSorted.size(); ++i)
      same = sorted.Occurrences(i) == met[refSorted[i]] && sorted.IndexOf(refSorted[i]) == i &&
             sorted.At(i) == refSorted[i];
    for (std::size_t i = 0; same && i < refAppended.size(); ++i)
      same =
          appended.Occurrences(i) == met[refAppended[i]] && appended.IndexOf(refAppended[i]) == i;
    // A rebuild from the same lines gives the same inventory.
    BuildInventory(doc, sorted);
    // `sorted` was already filled, so this also shows that BuildInventory replaces the old
    // content. Only the items are compared here, not their counts.
    same = same && sorted.Items() == refSorted;
    if (!same) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << "\ncore sorted " << EscapeList(sorted.Items())
                    << "\nreference  " << EscapeList(refSorted) << "\ncore appended "
                    << EscapeList(appended.Items()) << "\nreference     "
                    << EscapeList(refAppended);
    }
  }
}

TEST(DifferentialTest, SplitLinesAndAnalysis) {
  Gen g(5);
  int reports = 0;
  for (int n = 0; n < 10000 && reports < kMaxReports; ++n) {
    std::string bytes;
    const int parts = g.Int(0, 5);
    for (int i = 0; i < parts; ++i) {
      bytes += g.Chance(50) ? g.Line(4, true) : g.Bytes(4, true);
      // About 35% of the parts end in CR LF and 17.5% each in a lone CR or LF; the others run on
      // into the next part. A part may also bring line ends of its own, so CR and LF can meet
      // across a seam.
      if (g.Chance(70)) bytes += g.Chance(50) ? "\r\n" : (g.Chance(50) ? "\r" : "\n");
    }
    if (SplitLines(bytes, LineEnds::Cr) != ref::SplitLines(bytes)) {
      ++reports;
      ADD_FAILURE() << "SplitLines " << Escape(bytes) << ": core "
                    << EscapeList(SplitLines(bytes, LineEnds::Cr)) << ", reference "
                    << EscapeList(ref::SplitLines(bytes));
    }
  }

  // The analysis itself reads files: fewer cases.
  testing::TempDir dir;
  const std::string page = dir / "page.htm";
  // Each round writes the same file anew. `n` also picks the buffer settings below, so the rounds
  // are not interchangeable.
  for (int n = 0; n < 400 && reports < kMaxReports; ++n) {
    std::string bytes;
    const int parts = g.Int(0, 6);
    for (int i = 0; i < parts; ++i) bytes += g.Line(5, true) + (g.Chance(80) ? "\r\n" : "\r");
    testing::WriteBytes(page, bytes);
    Document doc;
    ref::Document want;
    TagInventory inv;
    Lines wantInv;
    Indexes lines, tags, wantLines, wantTags;
    AnalyseProgress progress;
    // Both sides record the indexes they report. Comparing the lists checks number, order and
    // values of the progress calls.
    progress.onLine = [&](std::size_t k) { lines.push_back(k); };
    progress.onTag = [&](std::size_t k) { tags.push_back(k); };
    AnalysePage(page, doc, inv, LineEnds::Cr, progress);
    ref::AnalyseBytes(
        bytes, want, wantInv, [&](std::size_t k) { wantLines.push_back(k); },
        [&](std::size_t k) { wantTags.push_back(k); });
    // The streamed scan through buffers of a few bytes: the items in the
    // order they were met.
    TagInventory streamed(InventoryOrder::Insertion);
    // The first setting runs through 1 to 9, the second through 1 to 4. As 9 and 4 share no
    // factor, 36 rounds in a row meet each pair once, and 400 rounds go through them eleven times.
    ScanPageFile(page, streamed, LineEnds::Cr,
                 {static_cast<std::size_t>(1 + n % 9), static_cast<unsigned>(1 + n % 4)});
    // The expected order is built anew from the reference lines with sorting off, because the
    // streamed inventory keeps insertion order and wantInv need not.
    Lines wantOrder;
    for (const std::string& line : want) ref::ScanLine(line, wantOrder, false);
    if (doc != want || inv.Items() != wantInv || lines != wantLines || tags != wantTags ||
        ReadPageValue(page, LineEnds::Cr, nullptr, {}, false).lines != want ||
        streamed.Items() != wantOrder) {
      ++reports;
      ADD_FAILURE() << "page " << Escape(bytes) << "\ncore " << EscapeList(doc) << " "
                    << EscapeList(inv.Items()) << "\nreference " << EscapeList(want) << " "
                    << EscapeList(wantInv);
    }
  }
}

TEST(DifferentialTest, RemoveBlankLinesAndSerialize) {
  Gen g(6);
  int reports = 0;
  for (int n = 0; n < 5000 && reports < kMaxReports; ++n) {
    Lines doc = g.Doc(6);
    // About a third of the lines are replaced by zero to two spaces or LFs, so that empty lines
    // and both kinds of blank line are frequent. The character is drawn once per line, so these
    // lines do not mix the two.
    for (std::string& line : doc)
      if (g.Chance(30))
        line = std::string(static_cast<std::size_t>(g.Int(0, 2)), g.Chance(50) ? ' ' : '\n');
    Document core = doc;
    ref::Document reference = doc;
    RemoveBlankLines(core);
    ref::RemoveBlankLines(reference);
    // The written form is checked on `doc`, before any line is removed, so blank lines take part
    // in it. The size computed in advance has to match the length of the real output.
    if (core != reference || SerializeDocument(doc, LineEnds::Cr) != ref::Serialize(doc) ||
        SerializedSize(doc, LineEnds::Cr) != ref::Serialize(doc).size()) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << ": core " << EscapeList(core);
    }
  }
}

TEST(DifferentialTest, DeleteSelectedTags) {
  Gen g(7);
  int reports = 0;
  for (int n = 0; n < 8000 && reports < kMaxReports; ++n) {
    Lines doc;
    const Lines entries = PageAndEntries(g, doc);
    std::vector<bool> selected;
    // With 100 each entry is selected, which gives the most interplay between deletions; 30 leaves
    // many tags standing between the deleted ones.
    const int share = g.Pick(std::vector<int>{30, 60, 100});
    // Flag i belongs to entry i, so both lists must have the same length and order.
    for (std::size_t i = 0; i < entries.size(); ++i) selected.push_back(g.Chance(share));
    const bool option = g.Chance(50);
    Document core = doc;
    ref::Document reference = doc;
    Indexes seen, wantSeen;
    DeleteSelectedTags(core, entries, selected, option, [&](std::size_t i) { seen.push_back(i); });
    ref::DeleteSelectedTags(reference, entries, selected, option,
                            [&](std::size_t i) { wantSeen.push_back(i); });
    // The progress calls are part of the comparison: the core has to report the same indexes in
    // the same order even where it takes a shorter way.
    if (core != reference || seen != wantSeen) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << "\nentries " << EscapeList(entries)
                    << "\nselected " << Flags(selected) << " option " << option << "\ncore "
                    << EscapeList(core) << "\nreference " << EscapeList(reference);
    }
  }
}

TEST(DifferentialTest, RemoveEmptyPairs) {
  Gen g(8);
  int reports = 0;
  for (int n = 0; n < 8000 && reports < kMaxReports; ++n) {
    Lines doc;
    const Lines entries = PageAndEntries(g, doc);
    Document core = doc;
    ref::Document reference = doc;
    Indexes seen, wantSeen;
    const std::size_t count =
        RemoveEmptyPairs(core, entries, [&](std::size_t i) { seen.push_back(i); });
    const std::size_t want =
        ref::RemoveEmptyPairs(reference, entries, [&](std::size_t i) { wantSeen.push_back(i); });
    // The count is compared as well as the text, since the same final page could be reached with a
    // different number of removals.
    if (core != reference || count != want || seen != wantSeen) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << "\nentries " << EscapeList(entries) << "\ncore "
                    << EscapeList(core) << " count " << count << "\nreference "
                    << EscapeList(reference) << " count " << want;
    }
  }
}

// Long lines with many entries: the entries interact at many places of one
// line, next to long stretches that their deletions have emptied.
TEST(DifferentialTest, RewritingLongLines) {
  Gen g(9);
  int reports = 0;
  for (int n = 0; n < 1500 && reports < kMaxReports; ++n) {
    Lines doc;
    // Up to 400 pieces in a line instead of 6. The rounds are fewer than in the tests above, as
    // each one costs far more.
    const Lines entries = PageAndEntries(g, doc, g.Pick(std::vector<int>{40, 150, 400}));
    std::vector<bool> selected;
    const int share = g.Pick(std::vector<int>{30, 100});
    for (std::size_t i = 0; i < entries.size(); ++i) selected.push_back(g.Chance(share));
    const bool option = g.Chance(50);
    Document core = doc;
    ref::Document reference = doc;
    DeleteSelectedTags(core, entries, selected, option);
    ref::DeleteSelectedTags(reference, entries, selected, option, {});
    // The pairs are removed from a fresh copy of the page, not from the result of the deletion, so
    // that a mismatch in one command does not carry over into the other.
    Document corePairs = doc;
    ref::Document referencePairs = doc;
    const std::size_t count = RemoveEmptyPairs(corePairs, entries);
    const std::size_t want = ref::RemoveEmptyPairs(referencePairs, entries, {});
    if (core != reference || corePairs != referencePairs || count != want) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << "\nentries " << EscapeList(entries)
                    << "\nselected " << Flags(selected) << " option " << option << "\ncore "
                    << EscapeList(core) << "\nreference " << EscapeList(reference)
                    << "\ncore pairs " << EscapeList(corePairs) << " count " << count
                    << "\nreference pairs " << EscapeList(referencePairs) << " count " << want;
    }
  }
}

TEST(DifferentialTest, ReplaceAllAndReplaceInDocument) {
  Gen g(9);
  int reports = 0;
  for (int n = 0; n < 10000 && reports < kMaxReports; ++n) {
    // Search and replacement are drawn independently, so the search text may be empty, equal to
    // the replacement, or contained in it.
    const std::string search = g.Text(), replacement = g.Text(), line = g.Line();
    if (ReplaceAll(search, replacement, line) != ref::ReplaceAll(search, replacement, line)) {
      ++reports;
      ADD_FAILURE() << "ReplaceAll(" << Escape(search) << ", " << Escape(replacement) << ", "
                    << Escape(line) << "): core " << Escape(ReplaceAll(search, replacement, line))
                    << ", reference " << Escape(ref::ReplaceAll(search, replacement, line));
    }
  }
  // The same replacement over whole documents, where the reported line indexes have to agree too.
  for (int n = 0; n < 4000 && reports < kMaxReports; ++n) {
    const Lines doc = g.Doc();
    const std::string search = g.Text(), replacement = g.Text();
    Document core = doc;
    ref::Document reference = doc;
    Indexes seen, wantSeen;
    ReplaceInDocument(core, search, replacement, [&](std::size_t k) { seen.push_back(k); });
    ref::ReplaceInDocument(reference, search, replacement,
                           [&](std::size_t k) { wantSeen.push_back(k); });
    if (core != reference || seen != wantSeen) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << " search " << Escape(search) << " replacement "
                    << Escape(replacement) << "\ncore " << EscapeList(core) << "\nreference "
                    << EscapeList(reference);
    }
  }
}

TEST(DifferentialTest, ReplaceFullTag) {
  Gen g(10);
  int reports = 0;
  for (int n = 0; n < 8000 && reports < kMaxReports; ++n) {
    const Lines doc = g.Doc(6);
    // Four independent draws: start and end may be the same text, and either may be empty. Both
    // are empty in 3/8 * 3/8, about 14% of the rounds.
    const std::string startTag = g.Text(), endTag = g.Text();
    const std::string startRepl = g.Text(), endRepl = g.Text();
    Document core = doc;
    ref::Document reference = doc;
    Indexes seen, wantSeen;
    ReplaceFullTag(core, startTag, endTag, startRepl, endRepl,
                   [&](std::size_t k) { seen.push_back(k); });
    ref::ReplaceFullTag(reference, startTag, endTag, startRepl, endRepl,
                        [&](std::size_t k) { wantSeen.push_back(k); });
    if (core != reference || seen != wantSeen) {
      ++reports;
      ADD_FAILURE() << "doc " << EscapeList(doc) << "\nstart " << Escape(startTag) << " -> "
                    << Escape(startRepl) << ", end " << Escape(endTag) << " -> " << Escape(endRepl)
                    << "\ncore " << EscapeList(core) << "\nreference " << EscapeList(reference);
    }
  }
}

// The commands one after the other, as a user runs them on one page.
TEST(DifferentialTest, CommandsInSequence) {
  Gen g(11);
  testing::TempDir dir;
  const std::string page = dir / "page.htm";
  int reports = 0;
  for (int n = 0; n < 300 && reports < kMaxReports; ++n) {
    std::string bytes;
    const int parts = g.Int(1, 6);
    // At least one part, each closed by CR LF, so a page here is never an empty file.
    for (int i = 0; i < parts; ++i) bytes += g.Line(6, true) + "\r\n";
    testing::WriteBytes(page, bytes);

    // Two states run side by side: page and inventory of the core, page and inventory of the
    // reference. Each command gets its own side's inventory, so an error in one step would feed
    // the next.
    Document core;
    ref::Document reference;
    TagInventory inv;
    Lines refInv;
    AnalysePage(page, core, inv, LineEnds::Cr);
    ref::AnalyseBytes(bytes, reference, refInv);
    std::string trail = "analyse";
    bool same = core == reference && inv.Items() == refInv;
    // Stops at the first step that differs, so the last name in `trail` is the command that caused
    // it.
    for (int step = 0; same && step < 4; ++step) {
      switch (g.Int(0, 3)) {
        case 0: {
          std::vector<bool> selected;
          // Sized by the reference inventory. That fits the core's as well, because the loop goes
          // on only while the two are equal.
          for (std::size_t i = 0; i < refInv.size(); ++i) selected.push_back(g.Chance(50));
          const bool option = g.Chance(50);
          // The order counts: the flags refer to the inventory as it was before the deletion, so
          // it is rebuilt only after the tags and the blank lines are gone.
          DeleteSelectedTags(core, inv.Items(), selected, option);
          RemoveBlankLines(core);
          BuildInventory(core, inv);
          ref::DeleteSelectedTags(reference, refInv, selected, option);
          ref::RemoveBlankLines(reference);
          ref::RebuildInventory(reference, refInv, true);
          trail += ", delete " + Flags(selected) + (option ? " with </P>" : "");
          break;
        }
        case 1: {
          // Neither side rebuilds the inventory here, unlike in the other commands. The next step
          // may therefore get entries whose tags are no longer on the page, and both sides have to
          // treat them alike.
          const std::size_t a = RemoveEmptyPairs(core, inv.Items());
          const std::size_t b = ref::RemoveEmptyPairs(reference, refInv);
          same = a == b;
          trail += ", empty pairs";
          break;
        }
        case 2: {
          const std::string s = g.Text(), r = g.Text();
          ReplaceInDocument(core, s, r);
          ref::ReplaceInDocument(reference, s, r);
          BuildInventory(core, inv);
          ref::RebuildInventory(reference, refInv, true);
          trail += ", replace " + Escape(s) + " by " + Escape(r);
          break;
        }
        default: {
          const std::string s = g.Text(), e = g.Text(), sr = g.Text(), er = g.Text();
          ReplaceFullTag(core, s, e, sr, er);
          ref::ReplaceFullTag(reference, s, e, sr, er);
          BuildInventory(core, inv);
          ref::RebuildInventory(reference, refInv, true);
          trail +=
              ", full tag " + Escape(s) + "/" + Escape(e) + " by " + Escape(sr) + "/" + Escape(er);
          break;
        }
      }
      // `same` may already be false from the pair counts, so it is combined here and not
      // overwritten.
      same = same && core == reference && inv.Items() == refInv;
    }
    // Checked once after the last step: the edited pages also have to be written out to the same
    // bytes.
    same = same && SerializeDocument(core, LineEnds::Cr) == ref::Serialize(reference);
    if (!same) {
      ++reports;
      ADD_FAILURE() << "page " << Escape(bytes) << "\nsteps: " << trail << "\ncore "
                    << EscapeList(core) << "\nreference " << EscapeList(reference);
    }
  }
}

TEST(DifferentialTest, PreviewNames) {
  Gen g(12);
  int reports = 0;
  for (int n = 0; n < 5000 && reports < kMaxReports; ++n) {
    std::string text;
    const int k = g.Int(0, 6);
    // Up to six pieces, so names can be empty, all blanks, end in a separator, or hold several
    // separators in a row.
    for (int i = 0; i < k; ++i)
      text += g.Pick(std::vector<std::string>{"/", " ", "\t", "a", ".htm", "\\", ":"});
    // "/" already ends in the separator and "/w" does not, so both ways of joining directory and
    // name are covered.
    const std::string workDir = g.Chance(50) ? "/w" : "/";
    if (std::string(FileNamePart(text)) != ref::FileNamePart(text) ||
        PreviewPath(workDir, text) != ref::PreviewPath(workDir, text)) {
      ++reports;
      ADD_FAILURE() << Escape(workDir) << " " << Escape(text) << ": core "
                    << Escape(PreviewPath(workDir, text));
    }
  }
}

}  // namespace
}  // namespace tarmelin
