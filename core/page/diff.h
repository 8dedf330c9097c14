// Line-based differences between two documents, for the "what will change"
// view, `clean --diff` and the undo history.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/page/document.h"

namespace tarmelin {

/// One place where two documents differ: `oldCount` lines of the old one at
/// `oldStart` stand where `newCount` lines of the new one stand at `newStart`
/// (0-based; a count of 0 is a pure insertion or deletion).
struct Hunk {
  std::size_t oldStart = 0, oldCount = 0;
  std::size_t newStart = 0, newCount = 0;
  bool operator==(const Hunk&) const = default;
};

/// The places where `before` and `after` differ, in order. Lines keep their
/// bytes exactly; lines found in both only once anchor the match, so a page
/// of a million lines with scattered changes is compared in n log n.
/// DiffLines({"a","b","c"}, {"a","c"}) gives one hunk: old 1+1, new 1+0.
std::vector<Hunk> DiffLines(const Document& before, const Document& after);

/// One block of a unified diff: the lines it shows of each side (0-based).
struct DiffBlock {
  std::size_t oldStart = 0, oldCount = 0;
  std::size_t newStart = 0, newCount = 0;
};

/// The header of a block as diff writes it: "@@ -2,3 +2,3 @@" (lines counted
/// from 1, ",count" left out when it is 1, an empty range naming the line
/// before it).
std::string BlockHeader(const DiffBlock& block);

/// Walks the unified diff of `hunks` (DiffLines of the two documents) with
/// `context` lines around each change: `onBlock` for each block, then
/// `onLine(mark, line)` for its lines, mark ' ', '-' or '+'. Hunks whose
/// context would touch share a block. Stops when onLine gives false.
void WalkUnifiedDiff(const Document& before, const Document& after, const std::vector<Hunk>& hunks,
                     std::size_t context, const std::function<void(const DiffBlock&)>& onBlock,
                     const std::function<bool(char mark, std::string_view line)>& onLine);

/// The differences as a unified diff with `context` lines around each change,
/// lines ending in LF: "--- oldName", "+++ newName", "@@ -1,3 +1,2 @@", ...
/// Gives "" when the documents are equal.
std::string UnifiedDiff(const Document& before, const Document& after, const std::string& oldName,
                        const std::string& newName, std::size_t context = 3);

}  // namespace tarmelin
