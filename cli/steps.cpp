/*
 * Runs cleaning steps over a document, one after another. Delete and empty-pair steps work from an
 * inventory of the document's tags, while the two replace steps edit the document directly. The
 * steps share that inventory and a flag that says whether it still fits the document, so it is
 * rebuilt only when a step needs it.
 */
#include "cli/steps.h"

#include <utility>

#include "cli/glob.h"
#include "core/replace.h"
#include "core/rewrite.h"

namespace tarmelin::cli {

// Neighbouring delete steps become one, so they share one inventory scan: delete {a} then delete
// {b} gives delete {a, b}. A step of another kind between them keeps them apart.
void AppendStep(std::vector<Step>& steps, Step step) {
  if (auto* next = std::get_if<DeleteStep>(&step); next != nullptr && !steps.empty()) {
    if (auto* last = std::get_if<DeleteStep>(&steps.back())) {
      for (std::string& pattern : next->patterns) last->patterns.push_back(std::move(pattern));
      return;
    }
  }
  steps.push_back(std::move(step));
}

// The flags go by entry position, so the result fits only the inventory as it stands now.
std::vector<bool> SelectEntries(const TagInventory& inventory,
                                std::span<const std::string> patterns) {
  std::vector<bool> selected(inventory.Count(), false);
  for (std::size_t i = 0; i < inventory.Count(); ++i) {
    const std::string& entry = inventory.At(i);
    for (const std::string& pattern : patterns) {
      if (GlobMatch(pattern, entry)) {
        selected[i] = true;
        break;
      }
    }
  }
  return selected;
}

namespace {

struct StepRunner {
  Document& doc;
  bool paragraphToBreak;
  TagInventory& inventory;
  bool& current;  // the inventory was built from the document as it is now

  void Refresh() const {
    if (!current) BuildInventory(doc, inventory);
    current = false;  // every step may change the document
  }

  std::size_t operator()(const DeleteStep& step) const {
    Refresh();
    const std::vector<std::string> entries = inventory.Items();
    const std::vector<bool> selected = SelectEntries(inventory, step.patterns);
    DeleteSelectedTags(doc, entries, selected, paragraphToBreak);
    // Taking tags out can leave a line blank.
    RemoveBlankLines(doc);
    return 0;
  }
  std::size_t operator()(const EmptyPairsStep&) const {
    Refresh();
    const std::vector<std::string> entries = inventory.Items();
    return RemoveEmptyPairs(doc, entries);
  }
  std::size_t operator()(const ReplaceStep& step) const {
    current = false;
    ReplaceInDocument(doc, step.find, step.replacement);
    return 0;
  }
  std::size_t operator()(const FullTagStep& step) const {
    current = false;
    ReplaceFullTag(doc, step.startTag, step.endTag, step.startReplacement, step.endReplacement);
    return 0;
  }
};

}  // namespace

std::size_t RunStep(Document& doc, const Step& step, bool paragraphToBreak,
                    TagInventory& inventory, bool inventoryIsCurrent) {
  // A local copy: the caller's flag is not updated, and after this call the inventory may no
  // longer fit the document.
  bool current = inventoryIsCurrent;
  return std::visit(StepRunner{doc, paragraphToBreak, inventory, current}, step);
}

void RunSteps(Document& doc, std::span<const Step> steps, bool paragraphToBreak,
              const std::function<void(std::size_t removed)>& onEmptyPairs,
              TagInventory* analysed) {
  TagInventory own(InventoryOrder::Sorted);
  TagInventory& inventory = analysed != nullptr ? *analysed : own;
  // A given inventory must have been built from the document as it is now, since the first step
  // uses it without a rescan.
  bool current = analysed != nullptr;
  for (const Step& step : steps) {
    const std::size_t removed =
        std::visit(StepRunner{doc, paragraphToBreak, inventory, current}, step);
    if (std::holds_alternative<EmptyPairsStep>(step) && onEmptyPairs) onEmptyPairs(removed);
  }
}

}  // namespace tarmelin::cli
