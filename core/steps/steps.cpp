#include "core/steps/steps.h"

#include <utility>

#include "core/steps/replace.h"
#include "core/steps/rewrite.h"
#include "core/text/glob.h"
#include "core/text/text.h"

namespace tarmelin {

namespace {

struct Labels {
  std::string_view operator()(const DeleteStep&) const noexcept { return "delete"; }
  std::string_view operator()(const DeleteEntriesStep&) const noexcept { return "delete"; }
  std::string_view operator()(const EmptyPairsStep&) const noexcept { return "empty pairs"; }
  std::string_view operator()(const ReplaceStep&) const noexcept { return "replace"; }
  std::string_view operator()(const FullTagStep&) const noexcept { return "full tag"; }
};

std::string Blank(std::string_view option, std::string_view what) {
  return std::string(option) + ": the " + std::string(what) + " is blank";
}

struct Problems {
  std::string operator()(const DeleteStep& step) const {
    // A blank pattern matches no entry: the step would silently do nothing.
    for (const std::string& pattern : step.patterns)
      if (IsBlank(pattern)) return Blank("--delete", "pattern");
    return {};
  }
  std::string operator()(const DeleteEntriesStep&) const { return {}; }
  std::string operator()(const EmptyPairsStep&) const { return {}; }
  std::string operator()(const ReplaceStep& step) const {
    return IsBlank(step.find) ? Blank("--replace", "text to find") : std::string();
  }
  std::string operator()(const FullTagStep& step) const {
    if (IsBlank(step.startTag)) return Blank("--full-tag", "start tag");
    if (IsBlank(step.endTag)) return Blank("--full-tag", "end tag");
    return {};
  }
};

}  // namespace

std::string_view StepLabel(const Step& step) noexcept { return std::visit(Labels{}, step); }

std::string StepProblem(const Step& step) { return std::visit(Problems{}, step); }

void AppendStep(std::vector<Step>& steps, Step step) {
  if (auto* next = std::get_if<DeleteStep>(&step); next != nullptr && !steps.empty()) {
    if (auto* last = std::get_if<DeleteStep>(&steps.back())) {
      for (std::string& pattern : next->patterns) last->patterns.push_back(std::move(pattern));
      return;
    }
  }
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
      if (at < selected.size()) selected[at] = true;
    }
    toBreak = toBreak || chosen->paragraphToBreak;
  }
  return selected;
}

namespace {

struct StepRunner {
  Document& doc;
  bool paragraphToBreak;
  TagInventory& inventory;
  bool& current;  // the inventory was built from the document as it is now
  const StepsProgress* progress = nullptr;

  // The core's per-item callback, counting against `total` items; none when
  // nobody listens, so the passes run without it.
  Progress Items(std::size_t total) const {
    if (progress == nullptr || !progress->onItem) return {};
    const auto& onItem = progress->onItem;
    return [&onItem, total](std::size_t index) { onItem(index, total); };
  }

  void Refresh() const {
    if (!current) BuildInventory(doc, inventory);
    current = false;  // every step may change the document
  }

  std::size_t operator()(const DeleteStep& step) const { return Delete(step); }
  std::size_t operator()(const DeleteEntriesStep& step) const { return Delete(step); }
  std::size_t Delete(const Step& step) const {
    Refresh();
    bool toBreak = paragraphToBreak;
    const std::vector<bool> selected = DeleteSelection(step, inventory, toBreak);
    Delete(selected, toBreak);
    return 0;
  }
  void Delete(const std::vector<bool>& selected, bool toBreak) const {
    const std::vector<std::string> entries = inventory.Items();
    DeleteSelectedTags(doc, entries, selected, toBreak, Items(entries.size()));
    RemoveBlankLines(doc);
  }
  std::size_t operator()(const EmptyPairsStep&) const {
    Refresh();
    const std::vector<std::string> entries = inventory.Items();
    return RemoveEmptyPairs(doc, entries, Items(entries.size()));
  }
  std::size_t operator()(const ReplaceStep& step) const {
    current = false;
    ReplaceInDocument(doc, step.find, step.replacement, Items(doc.size()));
    return 0;
  }
  std::size_t operator()(const FullTagStep& step) const {
    current = false;
    ReplaceFullTag(doc, step.startTag, step.endTag, step.startReplacement, step.endReplacement,
                   Items(doc.size()));
    return 0;
  }
};

}  // namespace

std::size_t RunStep(Document& doc, const Step& step, bool paragraphToBreak, TagInventory& inventory,
                    bool inventoryIsCurrent, const StepsProgress* progress) {
  bool current = inventoryIsCurrent;
  return std::visit(StepRunner{doc, paragraphToBreak, inventory, current, progress}, step);
}

void RunSteps(Document& doc, std::span<const Step> steps, bool paragraphToBreak,
              const std::function<void(std::size_t removed)>& onEmptyPairs, TagInventory* analysed,
              const StepsProgress* progress) {
  TagInventory own(InventoryOrder::Sorted);
  TagInventory& inventory = analysed != nullptr ? *analysed : own;
  bool current = analysed != nullptr;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (progress != nullptr && progress->onStep) progress->onStep(i, steps.size(), step);
    const std::size_t removed =
        std::visit(StepRunner{doc, paragraphToBreak, inventory, current, progress}, step);
    if (std::holds_alternative<EmptyPairsStep>(step) && onEmptyPairs) onEmptyPairs(removed);
  }
}

}  // namespace tarmelin
