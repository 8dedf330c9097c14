// Line-based differences between two documents, for the "what will change"
// view, `clean --diff` and undo.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "document.h"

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
void WalkUnifiedDiff(const Document& before, const Document& after,
                     const std::vector<Hunk>& hunks, std::size_t context,
                     const std::function<void(const DiffBlock&)>& onBlock,
                     const std::function<bool(char mark, const std::string& line)>& onLine);

/// The differences as a unified diff with `context` lines around each change,
/// lines ending in LF: "--- oldName", "+++ newName", "@@ -1,3 +1,2 @@", ...
/// Gives "" when the documents are equal.
std::string UnifiedDiff(const Document& before, const Document& after, const std::string& oldName,
                        const std::string& newName, std::size_t context = 3);

/// Undo and redo of whole-document changes that keep only what changed: each
/// step holds the lines that one side has and the other lacks.
class History {
 public:
  /// `budgetBytes` bounds the bytes of lines kept; the oldest steps go first.
  explicit History(std::size_t budgetBytes = std::size_t{512} << 20);
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  /// Records the change from `before` to `after` (the current document) under
  /// a label; forgets what could be redone. An unchanged document records
  /// nothing and gives false.
  bool Record(const Document& before, const Document& after, std::string label);

  /// Adds the change from `before` to `after` to the step recorded last, so
  /// that one Undo takes back both (a command made of two passes); records a
  /// new step when the last call recorded nothing or the history has moved
  /// since.
  bool Extend(const Document& before, const Document& after, std::string label);

  bool CanUndo() const noexcept { return undo_ > 0; }
  bool CanRedo() const noexcept { return undo_ < steps_.size(); }

  /// The label of the step Undo or Redo would take back or do again.
  const std::string& UndoLabel() const;
  const std::string& RedoLabel() const;

  /// Turns `doc` back into what it was before the last step; false when there
  /// is nothing to undo.
  bool Undo(Document& doc);

  /// Does the last undone step again; false when there is nothing to redo.
  bool Redo(Document& doc);

  /// Forgets every step (after a save or a new analysis).
  void Clear() noexcept;

  /// Bytes of lines kept by all steps.
  std::size_t BytesKept() const noexcept { return bytes_; }

 private:
  // A step keeps, for each hunk, the lines of the side that is not current.
  struct Piece {
    std::size_t start = 0;       // where the hunk stands in the current document
    std::size_t count = 0;       // its lines in the current document
    std::vector<std::string> other;  // the lines that take their place when applied
  };
  using Stage = std::vector<Piece>;
  struct Step {
    std::string label;
    std::vector<Stage> stages;  // applied in order to redo, backwards to undo
    std::size_t bytes = 0;
  };
  static Stage Compare(const Document& before, const Document& after, std::size_t& bytes);
  static void Apply(Document& doc, Stage& stage, std::size_t& bytes);
  void Trim();

  std::size_t budget_;
  std::vector<Step> steps_;
  std::size_t undo_ = 0;  // steps_[0, undo_) can be undone
  std::size_t bytes_ = 0;
  bool open_ = false;  // the last step may still be extended
};

}  // namespace tarmelin
