// Undo and redo of the changes made to an open page, and whether the page
// differs from what was analysed or saved last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/page/document.h"

namespace tarmelin {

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

  /// Forgets every step. The document as it stands counts as a new one: it
  /// is modified until MarkSaved, since nothing says it matches the page.
  void Clear() noexcept;

  /// The document as it stands now is the page on disk (just analysed or
  /// saved).
  void MarkSaved() noexcept { saved_ = Current(); }

  /// True when undo and redo have not brought the document back to where
  /// MarkSaved left it: a step recorded, undone or redone since, or the
  /// history cleared.
  bool IsModified() const noexcept { return Current() != saved_; }

  /// Bytes of lines kept by all steps.
  std::size_t BytesKept() const noexcept { return bytes_; }

 private:
  // A step keeps, for each hunk, the lines of the side that is not current.
  struct Piece {
    std::size_t start = 0;  // where the hunk stands in the current document
    std::size_t count = 0;  // its lines in the current document
    Document other;         // the lines that take their place when applied
  };
  using Stage = std::vector<Piece>;
  struct Step {
    std::uint64_t id = 0;  // names the document this step leads to
    std::string label;
    std::vector<Stage> stages;  // applied in order to redo, backwards to undo
    std::size_t bytes = 0;
  };
  static Stage Compare(const Document& before, const Document& after, std::size_t& bytes);
  static void Apply(Document& doc, Stage& stage, std::size_t& bytes);
  void Trim();
  // The name of the document as it stands: the last step done, or what
  // stood before the oldest step kept.
  std::uint64_t Current() const noexcept { return undo_ > 0 ? steps_[undo_ - 1].id : base_; }

  std::size_t budget_;
  std::vector<Step> steps_;
  std::size_t undo_ = 0;  // steps_[0, undo_) can be undone
  std::size_t bytes_ = 0;
  bool open_ = false;        // the last step may still be extended
  std::uint64_t next_ = 1;   // the name the next document gets
  std::uint64_t base_ = 0;   // the document before steps_[0]
  std::uint64_t saved_ = 0;  // the document MarkSaved named
};

}  // namespace tarmelin
