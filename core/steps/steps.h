// The cleaning steps and how they run on a document: the window's commands
// and `tarmelin-cli clean` run the same definitions.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/page/document.h"
#include "core/steps/convert.h"
#include "core/steps/html_steps.h"
#include "core/text/tags.h"

namespace tarmelin {

/// --delete PATTERN...: one selection of the inventory entries that match
/// any of the patterns, deleted in one run, then the blank lines dropped.
struct DeleteStep {
  std::vector<std::string> patterns;
  bool operator==(const DeleteStep&) const = default;
};

/// The window's "Удалить выделенные теги": the inventory entries selected in
/// the list (upper-cased, exactly), deleted in one run, then the blank lines
/// dropped; "</P>" becomes "<BR>" when the step says so. When the entries
/// are all that the list's filter showed, `patterns` holds the filter as
/// --delete patterns: a recipe writes those, since they pick on another page
/// what the user picked on this one.
struct DeleteEntriesStep {
  std::vector<std::string> entries;
  bool paragraphToBreak = false;
  std::vector<std::string> patterns = {};
  bool operator==(const DeleteEntriesStep&) const = default;
};

/// --empty-pairs: every opening entry's empty pair removed.
struct EmptyPairsStep {
  bool operator==(const EmptyPairsStep&) const = default;
};

/// --replace FIND REPL: every occurrence of FIND in the document replaced.
struct ReplaceStep {
  std::string find;
  std::string replacement;
  bool operator==(const ReplaceStep&) const = default;
};

/// --full-tag START END NEW_START NEW_END: each line's first START and the
/// first END after it replaced.
struct FullTagStep {
  std::string startTag;
  std::string endTag;
  std::string startReplacement;
  std::string endReplacement;
  bool operator==(const FullTagStep&) const = default;
};

// The conversions (convert.h) and the markup steps (html_steps.h) are kinds
// of their own beside the classic ones: each has its row, its option and its
// recipe line.
using Step =
    std::variant<DeleteStep, DeleteEntriesStep, EmptyPairsStep, ReplaceStep, FullTagStep,
                 ToUtf8Step, FromUtf8Step, UnwrapStep, DropElementStep, DropAttrStep, DropClassStep,
                 DropStyleStep, DropCommentsStep, DropEmptyStep, JoinSplitTagsStep>;

/// The step's name as the progress display shows it: "delete" (both kinds),
/// "empty pairs", "replace", "full tag", "to UTF-8", "from UTF-8", or a
/// markup step's.
std::string_view StepLabel(const Step& step) noexcept;

/// Why the step cannot run as given, or "" when it can: a text the step looks
/// for must not be blank ("--replace: the text to find is blank").
std::string StepProblem(const Step& step);

/// Appends a step in command-line order; a --delete right after another
/// --delete joins its selection instead of starting a step of its own.
void AppendStep(std::vector<Step>& steps, Step step);

/// One flag per inventory entry (inventory order): true where the entry
/// matches one of the patterns (GlobMatch).
std::vector<bool> SelectEntries(const TagInventory& inventory,
                                std::span<const std::string> patterns);

/// The entries a delete step of either kind chooses from the inventory, one
/// flag per entry (inventory order); none for the other steps. `toBreak`
/// starts as the run's own "</P>" to "<BR>" and is set when the step asks
/// for it too.
std::vector<bool> DeleteSelection(const Step& step, const TagInventory& inventory, bool& toBreak);

/// What every entry DeleteSelection can choose for the step starts with
/// (upper-cased), for an inventory that need take no other tag
/// (TagInventory::TakeOnly); std::nullopt when the step may choose any
/// entry or is no delete: --delete '<font*' gives {"<FONT"}.
std::optional<std::vector<std::string>> DeletePrefixes(const Step& step);

/// What RunSteps reports while it runs, for a progress display.
struct StepsProgress {
  /// The step at 0-based `index` of `count` is about to run.
  std::function<void(std::size_t index, std::size_t count, const Step& step)> onStep;
  /// Within the running step: `done` of `total` items (entries or lines).
  std::function<void(std::size_t done, std::size_t total)> onItem;
  /// The step has run and counted `count` (its kind's `counted` says what).
  std::function<void(const Step& step, std::size_t count)> onDone;
};

/// Runs one step on the document (`paragraphToBreak` holds for every delete
/// step, beside a DeleteEntriesStep's own flag); `progress`, when given,
/// hears the items it walks. A step that works on inventory entries rebuilds
/// `inventory` from the document first (unless `inventoryIsCurrent` says it
/// is the one to use), so it sees the tags the earlier steps left. Gives the
/// number of empty pairs removed (0 for the other steps).
std::size_t RunStep(Document& doc, const Step& step, bool paragraphToBreak, TagInventory& inventory,
                    bool inventoryIsCurrent = false, const StepsProgress* progress = nullptr);

/// Runs the steps in their order; `onEmptyPairs` hears the count of each
/// --empty-pairs step. `analysed`, when given, is the inventory the analysis
/// built from `doc`; the first step uses it instead of scanning again.
/// `progress`, when given, hears each step and the items it walks.
void RunSteps(Document& doc, std::span<const Step> steps, bool paragraphToBreak,
              const std::function<void(std::size_t removed)>& onEmptyPairs = {},
              TagInventory* analysed = nullptr, const StepsProgress* progress = nullptr);

}  // namespace tarmelin
