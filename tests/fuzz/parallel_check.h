// Big pages go through other code: read and scanned in ranges of lines on
// several threads, rewritten in blocks of lines at the same time. A page
// made of one small page repeated many times must give what the small page
// gives, repeated: the same lines, the same items in the same order, each
// count times the repeats. The small page's result comes from the one-thread
// path, which the other targets hold against the reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/page/reading.h"
#include "core/page/scanning.h"
#include "core/steps/replace.h"
#include "core/steps/rewrite.h"
#include "core/text/tags.h"
#include "core/text/text.h"
#include "fuzz_support.h"
#include "reference/reference.h"

namespace tarmelin::fuzz {

/// What to do to the big page besides reading it.
struct ParallelCase {
  Document lines;               ///< the small page: non-blank lines without CR or 0x1A
                                ///< (cut to kMostPerLine bytes each)
  std::uint64_t selection = 0;  ///< entry i is deleted when bit i % 64 is set
  bool paragraphToBreak = false;
  std::string search, replacement;  ///< for the replacement everywhere
  std::size_t endOfTextAt = 0;      ///< 0: none; otherwise a 0x1A before this byte + 1
};

/// Lines of the small page are cut to this many bytes.
inline constexpr std::size_t kMostPerLine = 48;

namespace detail {

// Lines enough for every worker to get its own block (blocks start at 64 K
// lines), and bytes enough for the parallel reading (from 8 MiB on).
constexpr std::size_t kBigLines = 64 * 1024 * 3;
constexpr std::size_t kBigBytes = (8u << 20) + 4096;

inline std::size_t RepeatsForLines(const Document& lines) {
  return (kBigLines + lines.size() - 1) / lines.size();
}

inline std::size_t RepeatsForBytes(const Document& lines) {
  const std::size_t bytes = SerializedSize(lines, LineEnds::Cr);
  return (kBigBytes + bytes - 1) / bytes;
}

inline Document Repeat(const Document& lines, std::size_t times) {
  Document big;
  big.reserve(lines.size() * times);
  for (std::size_t t = 0; t < times; ++t) big.append(lines, 0, lines.size());
  return big;
}

inline std::vector<std::size_t> Iota(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

inline void SameLines(const Input& in, std::string_view what, const Document& got,
                      const Document& want) {
  if (got.size() != want.size())
    in.Fail(std::string(what) + ": number of lines", Escape(got.size()), Escape(want.size()));
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      in.Fail(std::string(what) + ": line " + Escape(i), Escape(got[i]), Escape(want[i]));
}

// A progress that reports sizes: rising, ending at the final size.
inline bool RisesTo(const std::vector<std::size_t>& seen, std::size_t last) {
  if (last == 0) return seen.empty();
  if (seen.empty() || seen.back() != last) return false;
  for (std::size_t i = 1; i < seen.size(); ++i)
    if (seen[i] <= seen[i - 1]) return false;
  return true;
}

// The sequential scan of every line into one inventory.
inline void ScanAll(const Document& doc, TagInventory& inventory) {
  for (const std::string_view line : doc) ScanLine(line, inventory);
}

inline void SameInventory(const Input& in, std::string_view what, const TagInventory& got,
                          const TagInventory& small, std::size_t times) {
  in.Same(std::string(what) + " items", got.Items(), small.Items());
  for (std::size_t i = 0; i < small.Count(); ++i)
    in.Same(std::string(what) + " occurrences of " + Escape(small.At(i)),
            std::size_t(got.Occurrences(i)), std::size_t(small.Occurrences(i) * times));
}

}  // namespace detail

/// Runs the big page through the analysis, the inventory, both rewriting
/// commands and the replacement, and checks each against the small page.
inline void CheckParallel(const Input& in, const ParallelCase& c, MemoryFile& file) {
  using namespace detail;
  const Document& small = c.lines;
  if (small.empty()) return;

  TagInventory smallInventory;
  ScanAll(small, smallInventory);

  // Reading: the serialized page repeated is read back as the lines repeated.
  {
    const std::size_t times = RepeatsForBytes(small);
    std::string bytes = SerializeDocument(small, LineEnds::Cr);
    const std::string one = bytes;
    bytes.reserve(one.size() * times + 1);
    for (std::size_t t = 1; t < times; ++t) bytes += one;
    Document wantDoc;
    TagInventory wantInventory;
    const bool cut = c.endOfTextAt != 0;
    if (cut) {
      const std::size_t at = (c.endOfTextAt - 1) % bytes.size();
      bytes.insert(at, 1, '\x1A');
      for (const std::string& line :
           SplitLines(std::string_view(bytes).substr(0, at), LineEnds::Cr))
        if (!IsBlank(line)) wantDoc.push_back(line);
      ScanAll(wantDoc, wantInventory);
    } else {
      wantDoc = Repeat(small, times);
    }
    file.Set(bytes);
    Document doc;
    TagInventory inventory;
    ProgressLog lines, tags;
    AnalysePage(file.path(), doc, inventory, LineEnds::Cr, {lines.Callback(), tags.Callback()});
    SameLines(in, "big page: the document read", doc, wantDoc);
    if (cut) {
      SameInventory(in, "big page cut by 0x1A: the inventory read", inventory, wantInventory, 1);
    } else {
      SameInventory(in, "big page: the inventory read", inventory, smallInventory, times);
    }
    in.Holds("big page: the lines reported rise to the count", RisesTo(lines.seen, doc.size()));
    in.Holds("big page: the items reported rise to the count",
             RisesTo(tags.seen, inventory.Count()));

    TagInventory scanned;
    ScanPageFile(file.path(), scanned, LineEnds::Cr);
    SameInventory(in, "big page: the inventory scanned", scanned, inventory, 1);
  }

  const std::size_t times = RepeatsForLines(small);
  const Document big = Repeat(small, times);

  // The inventory rebuilt from a big document, in both orders.
  for (const InventoryOrder order : {InventoryOrder::Sorted, InventoryOrder::Insertion}) {
    TagInventory smallOne(order), bigOne(order);
    ScanAll(small, smallOne);
    BuildInventory(big, bigOne);
    SameInventory(in, "big document: the inventory rebuilt", bigOne, smallOne, times);
  }

  // Deleting a selection and removing empty pairs: line by line the same.
  const std::vector<std::string> entries = smallInventory.Items();
  std::vector<bool> selected(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) selected[i] = (c.selection >> (i % 64)) & 1;
  {
    Document one = small, many = big;
    DeleteSelectedTags(one, entries, selected, c.paragraphToBreak);
    ProgressLog progress;
    DeleteSelectedTags(many, entries, selected, c.paragraphToBreak, progress.Callback());
    SameLines(in, "big document: deleting selected tags", many, Repeat(one, times));
    in.Same("big document: deleting progress", progress.seen, Iota(entries.size()));
  }
  {
    Document one = small, many = big;
    const std::size_t pairs = RemoveEmptyPairs(one, entries);
    ProgressLog progress;
    in.Same("big document: empty pairs removed",
            RemoveEmptyPairs(many, entries, progress.Callback()), pairs * times);
    SameLines(in, "big document: the lines without empty pairs", many, Repeat(one, times));
    in.Same("big document: empty pairs progress", progress.seen, Iota(entries.size()));
  }
  {
    Document one = small, many = big;
    ReplaceInDocument(one, c.search, c.replacement);
    ProgressLog progress;
    ReplaceInDocument(many, c.search, c.replacement, progress.Callback());
    SameLines(in, "big document: replacing " + Escape(c.search) + " by " + Escape(c.replacement),
              many, Repeat(one, times));
    in.Holds("big document: replacing progress", progress.seen == Iota(big.size()));
  }
}

/// The small page of a ParallelCase from page bytes: its non-blank lines,
/// each cut to a few dozen bytes so that the big document stays small.
inline Document SmallPageOf(const std::string& page) {
  Document lines;
  for (std::string line : ref::SplitLines(page)) {
    if (line.size() > kMostPerLine) line.resize(kMostPerLine);
    if (!ref::IsBlank(line)) lines.push_back(line);
  }
  return lines;
}

}  // namespace tarmelin::fuzz
