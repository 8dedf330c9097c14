/*
 * Each operation on a cleaning step looks up the step's kind with KindOf and calls through that
 * row, so running, labelling and checking need no branch per type here. The delete steps also get
 * help in choosing inventory entries: DeleteSelection flags the chosen ones, and DeletePrefixes
 * bounds them before an inventory is built. RunSteps first offers the whole list to
 * RunStepsInPieces and otherwise runs the steps in order, all on one document and one inventory.
 */
#include "core/steps/steps.h"

#include <utility>

#include "core/steps/kinds.h"
#include "core/steps/pieces.h"
#include "core/text/glob.h"
#include "core/text/text.h"

namespace tarmelin {

std::string_view StepLabel(const Step& step) noexcept { return KindOf(step).label; }

std::string StepProblem(const Step& step) { return KindOf(step).problem(step); }

// Only the last step is tried for joining, so steps of one kind with another between them stay
// apart and keep their order. When `join` declines, the step is appended as usual.
void AppendStep(std::vector<Step>& steps, Step step) {
  const StepKind& kind = KindOf(step);
  if (kind.join != nullptr && !steps.empty() && &KindOf(steps.back()) == &kind &&
      kind.join(steps.back(), step))
    return;
  steps.push_back(std::move(step));
}

std::vector<bool> SelectEntries(const TagInventory& inventory,
                                std::span<const std::string> patterns) {
  std::vector<bool> selected(inventory.Count(), false);
  for (std::size_t i = 0; i < inventory.Count(); ++i) {
    const std::string_view entry = inventory.At(i);
    for (const std::string& pattern : patterns) {
      if (GlobMatch(pattern, entry)) {
        selected[i] = true;
        // One match settles the entry; with no patterns at all every flag stays false.
        break;
      }
    }
  }
  return selected;
}

std::vector<bool> DeleteSelection(const Step& step, const TagInventory& inventory, bool& toBreak) {
  if (const auto* byPattern = std::get_if<DeleteStep>(&step))
    return SelectEntries(inventory, byPattern->patterns);
  std::vector<bool> selected(inventory.Count(), false);
  if (const auto* chosen = std::get_if<DeleteEntriesStep>(&step)) {
    for (const std::string& entry : chosen->entries) {
      const std::size_t at = inventory.IndexOf(entry);
      // The flags are indexed without a check of their own, so an index at or past the count must
      // be passed over.
      if (at < selected.size()) selected[at] = true;
    }
    // The flag is only ever raised: a step that doesn't ask for breaks leaves the run's own
    // setting standing.
    toBreak = toBreak || chosen->paragraphToBreak;
  }
  return selected;
}

std::optional<std::vector<std::string>> DeletePrefixes(const Step& step) {
  std::vector<std::string> prefixes;
  if (const auto* byPattern = std::get_if<DeleteStep>(&step)) {
    for (const std::string& pattern : byPattern->patterns) {
      prefixes.push_back(GlobPrefix(pattern));
      // A single pattern with no fixed start could match any entry, so the prefixes of the others
      // no longer bound the choice.
      if (prefixes.back().empty()) return std::nullopt;
    }
  } else if (const auto* chosen = std::get_if<DeleteEntriesStep>(&step)) {
    for (const std::string& entry : chosen->entries) {
      if (entry.empty()) return std::nullopt;
      prefixes.push_back(entry);
      UpperCaseInPlace(prefixes.back());
    }
  } else {
    return std::nullopt;
  }
  // A delete step with no patterns or entries gives an empty list, not std::nullopt: it can choose
  // nothing.
  return prefixes;
}

std::size_t RunStep(Document& doc, const Step& step, bool paragraphToBreak, TagInventory& inventory,
                    bool inventoryIsCurrent, const StepsProgress* progress) {
  bool current = inventoryIsCurrent;
  StepRun run{doc, inventory, current, paragraphToBreak, progress};
  return KindOf(step).run(run, step);
}

void RunSteps(Document& doc, std::span<const Step> steps, bool paragraphToBreak,
              const std::function<void(std::size_t removed)>& onEmptyPairs, TagInventory* analysed,
              const StepsProgress* progress) {
  // Markup steps only look at the markup, never at the inventory: on a big
  // page they run on pieces of it at once.
  if (RunStepsInPieces(doc, steps, progress)) return;
  TagInventory own(InventoryOrder::Sorted);
  TagInventory& inventory = analysed != nullptr ? *analysed : own;
  // Only an inventory handed in by the caller counts as current; the local one starts empty.
  bool current = analysed != nullptr;
  StepRun run{doc, inventory, current, paragraphToBreak, progress};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (progress != nullptr && progress->onStep) progress->onStep(i, steps.size(), step);
    const std::size_t removed = KindOf(step).run(run, step);  // or what the kind counts
    if (std::holds_alternative<EmptyPairsStep>(step) && onEmptyPairs) onEmptyPairs(removed);
    if (progress != nullptr && progress->onDone) progress->onDone(step, removed);
  }
}

}  // namespace tarmelin
