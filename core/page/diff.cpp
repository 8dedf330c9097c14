/*
 * Compares two documents line by line and prints the differences as a unified diff. Differ takes
 * line ranges from a stack, trims their equal ends, then settles small ones with a full table and
 * cuts large ones at lines unique to both sides. Hunks have to come out from left to right,
 * because Emit joins only with the last one and WalkUnifiedDiff relies on their order.
 * WalkUnifiedDiff then groups nearby hunks into blocks with context and hands them to callbacks,
 * which UnifiedDiff uses to build its text.
 */
#include "core/page/diff.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tarmelin {

namespace {

// Half-open line ranges, zero-based: [aLo, aHi) of the old document against [bLo, bHi) of the new
// one.
struct Range {
  std::size_t aLo, aHi, bLo, bHi;
};

// Ranges small enough for a full longest-common-subsequence table.
constexpr std::size_t kTableCells = std::size_t{1} << 22;

// Keeps references to both documents, so they must outlive it. Run moves the hunks out, so an
// instance serves for one comparison.
class Differ {
 public:
  Differ(const Document& a, const Document& b) : a_(a), b_(b) {}

  std::vector<Hunk> Run() {
    std::vector<Range> work{{0, a_.size(), 0, b_.size()}};
    // A stack in place of recursion, so deep splitting of big documents cannot exhaust the call
    // stack.
    while (!work.empty()) {
      const Range r = work.back();
      work.pop_back();
      Split(r, work);
    }
    return std::move(hunks_);
  }

 private:
  void Emit(std::size_t aLo, std::size_t aHi, std::size_t bLo, std::size_t bHi) {
    if (aLo == aHi && bLo == bHi) return;
    if (!hunks_.empty()) {
      Hunk& last = hunks_.back();
      // A change that starts where the last hunk ends on both sides extends it, so neighbouring
      // hunks always have at least one unchanged line between them.
      if (last.oldStart + last.oldCount == aLo && last.newStart + last.newCount == bLo) {
        last.oldCount += aHi - aLo;
        last.newCount += bHi - bLo;
        return;
      }
    }
    hunks_.push_back({aLo, aHi - aLo, bLo, bHi - bLo});
  }

  // Either settles the range (emitting its hunks, left to right) or pushes
  // its parts between anchors, leftmost last so it is taken first.
  void Split(Range r, std::vector<Range>& work) {
    while (r.aLo < r.aHi && r.bLo < r.bHi && a_[r.aLo] == b_[r.bLo]) ++r.aLo, ++r.bLo;
    // The tail is measured only after the common head is gone and stops at the new start, so no
    // line is matched twice: "x" against "x", "x" leaves one inserted line.
    std::size_t tailA = r.aHi, tailB = r.bHi;
    while (tailA > r.aLo && tailB > r.bLo && a_[tailA - 1] == b_[tailB - 1]) --tailA, --tailB;
    // The common tail is settled once what stands before it is: push nothing
    // for it, since equal lines make no hunk.
    r.aHi = tailA;
    r.bHi = tailB;
    const std::size_t n = r.aHi - r.aLo, m = r.bHi - r.bLo;
    if (n == 0 || m == 0) {
      Emit(r.aLo, r.aHi, r.bLo, r.bHi);
      return;
    }
    // The limit allows 2048 by 2048 lines, about 16 MiB of table; beyond it, time and memory would
    // grow with the product of the two sizes.
    if (n * m <= kTableCells) {
      Table(r);
      return;
    }
    // Lines that stand exactly once on each side anchor the match; the
    // longest run of anchors in the same order on both sides is kept.
    struct Seen {
      std::uint32_t inA = 0, inB = 0;
      std::size_t posA = 0, posB = 0;
    };
    std::unordered_map<std::string_view, Seen> seen;
    seen.reserve(n + m);
    for (std::size_t i = r.aLo; i < r.aHi; ++i) {
      Seen& s = seen[a_[i]];
      if (s.inA++ == 0) s.posA = i;
    }
    for (std::size_t j = r.bLo; j < r.bHi; ++j) {
      auto it = seen.find(b_[j]);
      // A line found only on the new side can't be an anchor, so it takes no entry.
      if (it == seen.end()) continue;
      if (it->second.inB++ == 0) it->second.posB = j;
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (posA, posB), by posA
    for (std::size_t i = r.aLo; i < r.aHi; ++i) {
      // The find always succeeds, since the first loop entered every old line of the range.
      const Seen& s = seen.find(a_[i])->second;
      if (s.inA == 1 && s.inB == 1) pairs.emplace_back(i, s.posB);
    }
    seen.clear();
    const std::vector<std::pair<std::size_t, std::size_t>> anchors = IncreasingRun(pairs);
    if (anchors.empty()) {
      // The whole range becomes one replacement here, even if some repeated lines in it would
      // match.
      Emit(r.aLo, r.aHi, r.bLo, r.bHi);  // nothing to hold on to: one change
      return;
    }
    std::size_t aHi = r.aHi, bHi = r.bHi;
    // Pushed from right to left, so the leftmost part is popped first. The anchor lines belong to
    // no part, being equal: an anchor (3, 5) leaves a part ending before 3 and 5 and one starting
    // at 4 and 6. Each part is therefore smaller than the range, and the splitting ends.
    for (std::size_t k = anchors.size(); k-- > 0;) {
      work.push_back({anchors[k].first + 1, aHi, anchors[k].second + 1, bHi});
      aHi = anchors[k].first;
      bHi = anchors[k].second;
    }
    work.push_back({r.aLo, aHi, r.bLo, bHi});
  }

  // The longest subsequence of pairs increasing in posB (patience sorting).
  static std::vector<std::pair<std::size_t, std::size_t>> IncreasingRun(
      const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    // Each pile's top is the smallest posB that can end an increasing run of that length, so the
    // tops stay sorted for the binary search. With posB 5, 2, 3, the 2 replaces the 5, the 3 opens
    // a second pile and points back to the 2, and the run is 2, 3.
    std::vector<std::size_t> tops;  // index into pairs of each pile's top
    std::vector<std::size_t> previous(pairs.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      auto pile =
          std::lower_bound(tops.begin(), tops.end(), pairs[i].second,
                           [&](std::size_t top, std::size_t v) { return pairs[top].second < v; });
      if (pile != tops.begin()) previous[i] = *(pile - 1);
      if (pile == tops.end()) {
        tops.push_back(i);
      } else {
        *pile = i;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> run;
    if (tops.empty()) return run;
    // The chain is followed from the end of the longest run back to its start, marked by -1, hence
    // the reversal afterwards.
    for (std::size_t i = tops.back(); i != static_cast<std::size_t>(-1); i = previous[i])
      run.push_back(pairs[i]);
    std::reverse(run.begin(), run.end());
    return run;
  }

  // A full table of common-subsequence lengths for a small range.
  void Table(const Range& r) {
    const std::size_t n = r.aHi - r.aLo, m = r.bHi - r.bLo;
    // Cell (i, j) holds the longest common length of the lines from i and j to the ends. The extra
    // row and column stay zero for the empty ends. Filling backwards lets the walk below go
    // forwards and emit in order.
    std::vector<std::uint32_t> len((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return len[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        at(i, j) = a_[r.aLo + i] == b_[r.bLo + j] ? at(i + 1, j + 1) + 1
                                                  : std::max(at(i + 1, j), at(i, j + 1));
    std::size_t i = 0, j = 0, runA = 0, runB = 0;
    while (i < n && j < m) {
      if (a_[r.aLo + i] == b_[r.bLo + j]) {
        // Emits what was skipped since the last match; Emit ignores it when that is nothing. Old
        // X, Y against new Y, Z gives X removed, then Z added by the final Emit.
        Emit(r.aLo + runA, r.aLo + i, r.bLo + runB, r.bLo + j);
        ++i, ++j;
        runA = i;
        runB = j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        // On a tie the old line is skipped first.
        ++i;
      } else {
        ++j;
      }
    }
    Emit(r.aLo + runA, r.aHi, r.bLo + runB, r.bHi);
  }

  const Document& a_;
  const Document& b_;
  std::vector<Hunk> hunks_;
};

}  // namespace

std::vector<Hunk> DiffLines(const Document& before, const Document& after) {
  return Differ(before, after).Run();
}

std::string BlockHeader(const DiffBlock& block) {
  auto range = [](std::size_t start, std::size_t count) {
    // Starts are shown one-based, except that an empty side names the line before it, and a count
    // of 1 is left out: old start 4 count 3, new start 4 count 1 gives "@@ -5,3 +5 @@".
    std::string r = std::to_string(count == 0 ? start : start + 1);
    if (count != 1) r += ',' + std::to_string(count);
    return r;
  };
  return "@@ -" + range(block.oldStart, block.oldCount) + " +" +
         range(block.newStart, block.newCount) + " @@";
}

void WalkUnifiedDiff(const Document& before, const Document& after, const std::vector<Hunk>& hunks,
                     std::size_t context, const std::function<void(const DiffBlock&)>& onBlock,
                     const std::function<bool(char mark, std::string_view line)>& onLine) {
  std::size_t h = 0;
  while (h < hunks.size()) {
    std::size_t last = h;
    // Hunks share a block when their contexts would touch or overlap: with a context of 3, a gap
    // of 6 lines joins them and 7 separates them.
    while (last + 1 < hunks.size() &&
           hunks[last + 1].oldStart - (hunks[last].oldStart + hunks[last].oldCount) <= 2 * context)
      ++last;
    const std::size_t oldLo = hunks[h].oldStart - std::min(context, hunks[h].oldStart);
    // Lines outside the hunks are equal on both sides, so the new side steps back by the same
    // number of lines as the old, already limited at the document's start.
    const std::size_t newLo = hunks[h].newStart - (hunks[h].oldStart - oldLo);
    const std::size_t oldEnd = hunks[last].oldStart + hunks[last].oldCount;
    const std::size_t oldHi = std::min(before.size(), oldEnd + context);
    // Trailing context is also equally long on both sides. For 10 old lines, a hunk of old 5 count
    // 1, new 5 count 2 and a context of 3, the block is old 2 count 7, new 2 count 8.
    const std::size_t newHi = hunks[last].newStart + hunks[last].newCount + (oldHi - oldEnd);
    onBlock({oldLo, oldHi - oldLo, newLo, newHi - newLo});
    std::size_t i = oldLo;
    for (std::size_t k = h; k <= last; ++k) {
      for (; i < hunks[k].oldStart; ++i)
        if (!onLine(' ', before[i])) return;
      for (std::size_t d = 0; d < hunks[k].oldCount; ++d)
        if (!onLine('-', before[hunks[k].oldStart + d])) return;
      for (std::size_t d = 0; d < hunks[k].newCount; ++d)
        if (!onLine('+', after[hunks[k].newStart + d])) return;
      i = hunks[k].oldStart + hunks[k].oldCount;
    }
    for (; i < oldHi; ++i)
      if (!onLine(' ', before[i])) return;
    h = last + 1;
  }
}

std::string UnifiedDiff(const Document& before, const Document& after, const std::string& oldName,
                        const std::string& newName, std::size_t context) {
  const std::vector<Hunk> hunks = DiffLines(before, after);
  // Equal documents give an empty text, without even the two name lines.
  if (hunks.empty()) return {};
  std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
  WalkUnifiedDiff(
      before, after, hunks, context,
      [&](const DiffBlock& block) { out += BlockHeader(block) + '\n'; },
      [&](char mark, std::string_view line) {
        out += mark;
        out += line;
        out += '\n';
        return true;
      });
  return out;
}

}  // namespace tarmelin
