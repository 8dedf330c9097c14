#include "core/session/session.h"

#include <sys/stat.h>

#include <new>
#include <utility>

#include "core/files/files.h"
#include "core/run/clean.h"
#include "core/text/errors.h"

namespace tarmelin {

void Session::Analyse(const std::string& fileName, LineEnds ends, const AnalyseProgress& progress,
                      bool keepBlank) {
  Close();
  try {
    Page page = ReadPageValue(fileName, ends, &inventory_, progress, false, keepBlank);
    doc_ = std::move(page.lines);
    page_ = std::move(page);
  } catch (...) {
    Close();
    throw;
  }
  hasPage_ = true;
}

void Session::Close() noexcept {
  hasPage_ = false;
  page_ = Page();
  doc_.clear();
  doc_.shrink_to_fit();
  inventory_.Clear();
  counts_.clear();
  history_.Clear();
  history_.MarkSaved();
  log_.clear();
  redo_.clear();
}

std::vector<LoggedStep> Session::Log() const {
  std::vector<LoggedStep> all;
  for (const std::vector<LoggedStep>& group : log_)
    all.insert(all.end(), group.begin(), group.end());
  return all;
}

void Session::Record(const Document& before, const std::string& label,
                     std::vector<LoggedStep> steps) {
  bool changed = false;
  try {
    changed = history_.Record(before, doc_, label);
  } catch (const std::bad_alloc&) {
    // No room to keep the step: the document has changed all the same, but
    // nothing before it can be undone any more.
    history_.Clear();
    changed = true;
  }
  if (!changed) return;
  redo_.clear();
  log_.push_back(std::move(steps));
}

std::size_t Session::Run(const Step& step, const std::string& label,
                         const StepsProgress* progress) {
  const Document before = doc_;
  std::size_t count = 0;
  try {
    count = RunStep(doc_, step, false, inventory_, true, progress);
  } catch (...) {
    Record(before, label, {LoggedStep{step}});
    throw;
  }
  Record(before, label, {LoggedStep{step}});
  // Empty pairs leave the list as it was: an entry whose every occurrence
  // sat in an empty pair stays listed until the next rebuild, counted 0.
  if (!std::holds_alternative<EmptyPairsStep>(step)) {
    Rebuild();
  } else if (count > 0) {
    TagInventory now(InventoryOrder::Sorted);
    BuildInventory(doc_, now);
    counts_.assign(inventory_.Count(), 0);
    for (std::size_t i = 0; i < inventory_.Count(); ++i) {
      const std::size_t at = now.IndexOf(inventory_.At(i));
      if (at < now.Count()) counts_[i] = now.Occurrences(at);
    }
  }
  return count;
}

void Session::Rebuild() {
  counts_.clear();
  BuildInventory(doc_, inventory_);
}

std::uint64_t Session::Occurrences(std::size_t entry) const {
  return entry < counts_.size() ? counts_[entry] : inventory_.Occurrences(entry);
}

bool Session::Replace(Document lines, const std::string& label, std::vector<LoggedStep> steps) {
  Document before = std::move(doc_);
  doc_ = std::move(lines);
  const bool changed = before != doc_;
  if (changed) Record(before, label, std::move(steps));
  Rebuild();
  return changed;
}

bool Session::Undo() { return Move(false); }

bool Session::Redo() { return Move(true); }

bool Session::Move(bool forward) {
  if (forward ? !history_.CanRedo() : !history_.CanUndo()) return false;
  try {
    if (forward)
      history_.Redo(doc_);
    else
      history_.Undo(doc_);
  } catch (...) {
    // The step could not be taken back or done again whole: keep no history
    // that no longer fits the document.
    history_.Clear();
    redo_.clear();
    Rebuild();
    throw;
  }
  // The step's log entries go with it.
  std::vector<std::vector<LoggedStep>>& from = forward ? redo_ : log_;
  std::vector<std::vector<LoggedStep>>& to = forward ? log_ : redo_;
  if (!from.empty()) {
    to.push_back(std::move(from.back()));
    from.pop_back();
  }
  Rebuild();
  return true;
}

Session::PageState Session::CheckPage() const {
  if (!hasPage_) return PageState::Same;
  const std::optional<FileIdentity> now = IdentityOf(page_.name);
  if (!now) return page_.identity ? PageState::Gone : PageState::Same;
  return now == page_.identity ? PageState::Same : PageState::Changed;
}

SaveResult Session::Save() {
  if (!hasPage_) throw IoError(page_.name, "no page is open");
  return SaveAs(page_.name);
}

SaveResult Session::SaveAs(const std::string& fileName) {
  // The window asks before it writes over a page changed by another
  // program; once asked, the save goes through.
  Target target;
  target.kind = TargetKind::InPlace;
  target.path = fileName;
  target.checkUnchanged = false;
  const CleanReport report = WriteCleaned(page_, doc_, target, {});
  AfterSave(fileName);
  return report.save;
}

void Session::AfterSave(const std::string& fileName) {
  hasPage_ = true;
  page_.name = fileName;
  page_.identity = IdentityOf(fileName);
  // The page on disk is this document now. Undo goes on past the save: a
  // step taken back leaves the page modified against what was written.
  history_.MarkSaved();
}

}  // namespace tarmelin
