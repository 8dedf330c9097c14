#include "core/steps/kinds.h"

#include <array>
#include <utility>

#include "core/steps/replace.h"
#include "core/steps/rewrite.h"
#include "core/text/text.h"

namespace tarmelin {

TagInventory& StepRun::FreshInventory() {
  if (!inventoryIsCurrent) BuildInventory(doc, inventory);
  inventoryIsCurrent = false;  // the step may change the document
  return inventory;
}

Progress StepRun::Items(std::size_t total) const {
  if (progress == nullptr || !progress->onItem) return {};
  const auto& onItem = progress->onItem;
  return [&onItem, total](std::size_t index) { onItem(index, total); };
}

namespace {

std::string Blank(std::string_view option, std::string_view what) {
  return "--" + std::string(option) + ": the " + std::string(what) + " is blank";
}

// The pattern that matches exactly `entry`: the glob's own bytes escaped.
std::string ExactPattern(std::string_view entry) {
  std::string out;
  for (const char c : entry) {
    if (c == '*' || c == '?' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

template <typename S>
bool Holds(const Step& step) {
  return std::holds_alternative<S>(step);
}

std::string NoProblem(const Step&) { return {}; }

// --- delete -----------------------------------------------------------------

bool HoldsDelete(const Step& step) {
  return Holds<DeleteStep>(step) || Holds<DeleteEntriesStep>(step);
}

Step MakeDelete(std::vector<std::string> words) { return DeleteStep{std::move(words)}; }

std::string DeleteProblem(const Step& step) {
  // A blank pattern matches no entry: the step would silently do nothing.
  if (const auto* s = std::get_if<DeleteStep>(&step))
    for (const std::string& pattern : s->patterns)
      if (IsBlank(pattern)) return Blank("delete", "pattern");
  return {};
}

// A --delete right after another --delete joins its selection; the window's
// selections stay each a step of its own.
bool JoinDelete(Step& last, Step& next) {
  auto* into = std::get_if<DeleteStep>(&last);
  auto* more = std::get_if<DeleteStep>(&next);
  if (into == nullptr || more == nullptr) return false;
  for (std::string& pattern : more->patterns) into->patterns.push_back(std::move(pattern));
  return true;
}

std::vector<RecipeLine> DeleteRecipeLines(const Step& step) {
  std::vector<std::string> patterns;
  if (const auto* s = std::get_if<DeleteStep>(&step)) patterns = s->patterns;
  if (const auto* s = std::get_if<DeleteEntriesStep>(&step))
    for (const std::string& entry : s->entries) patterns.push_back(ExactPattern(entry));
  // A selection with nothing in it still drops the blank lines: every entry
  // starts with "<", so a pattern that does not selects none.
  if (patterns.empty()) return {{"no tag: only the blank lines go", {"none"}, true}};
  std::vector<RecipeLine> lines;
  for (std::string& pattern : patterns) lines.push_back({{}, {std::move(pattern)}});
  return lines;
}

std::size_t RunDelete(StepRun& run, const Step& step) {
  TagInventory& inventory = run.FreshInventory();
  bool toBreak = run.paragraphToBreak;
  const std::vector<bool> selected = DeleteSelection(step, inventory, toBreak);
  DeleteSelectedTags(run.doc, inventory, selected, toBreak, run.Items(inventory.Count()));
  RemoveBlankLines(run.doc);
  return 0;
}

// The deletion of the entries a delete step chooses, line by line; a line
// that runs on past a buffer is cleaned piece by piece where the deletion
// allows, and otherwise gathered and cleaned whole.
class DeleteLines final : public LineCleaner {
 public:
  DeleteLines(std::span<const std::string> entries, const std::vector<bool>& selected, bool toBreak)
      : deletion_(entries, selected, toBreak) {}

  std::unique_ptr<Work> MakeWork() const override { return std::make_unique<Buffers>(deletion_); }

  std::string_view Apply(std::string_view line, Work& work) const override {
    return deletion_.Apply(line, static_cast<Buffers&>(work).line);
  }

  void Feed(std::string_view piece, Work& work, const Out& out) const override {
    auto& w = static_cast<Buffers&>(work);
    if (deletion_.piecewise()) {
      w.pieces.Feed(piece, out);
    } else {
      w.whole.append(piece);
    }
  }

  void End(Work& work, const Out& out) const override {
    auto& w = static_cast<Buffers&>(work);
    if (deletion_.piecewise()) {
      w.pieces.End(out);
      return;
    }
    out(deletion_.Apply(w.whole, w.line));
    w.whole.clear();
  }

 private:
  struct Buffers final : Work {
    explicit Buffers(const LineDeletion& deletion) : line(deletion), pieces(deletion) {}
    LineDeletion::Work line;
    LineDeletion::Pieces pieces;
    std::string whole;
  };
  LineDeletion deletion_;
};

std::unique_ptr<LineCleaner> DeleteCleaner(const Step& step, const TagInventory& inventory,
                                           bool paragraphToBreak) {
  bool toBreak = paragraphToBreak;
  const std::vector<bool> selected = DeleteSelection(step, inventory, toBreak);
  return std::make_unique<DeleteLines>(inventory.Items(), selected, toBreak);
}

// --- empty-pairs ------------------------------------------------------------

Step MakeEmptyPairs(std::vector<std::string>) { return EmptyPairsStep{}; }

std::vector<RecipeLine> EmptyPairsLines(const Step&) { return std::vector<RecipeLine>(1); }

std::size_t RunEmptyPairs(StepRun& run, const Step&) {
  const std::vector<std::string> entries = run.FreshInventory().Items();
  return RemoveEmptyPairs(run.doc, entries, run.Items(entries.size()));
}

// --- replace ----------------------------------------------------------------

Step MakeReplace(std::vector<std::string> words) {
  return ReplaceStep{std::move(words[0]), std::move(words[1])};
}

std::string ReplaceProblem(const Step& step) {
  return IsBlank(std::get<ReplaceStep>(step).find) ? Blank("replace", "text to find")
                                                   : std::string();
}

std::vector<RecipeLine> ReplaceLines(const Step& step) {
  const auto& s = std::get<ReplaceStep>(step);
  return {{{}, {s.find, s.replacement}}};
}

std::size_t RunReplace(StepRun& run, const Step& step) {
  const auto& s = std::get<ReplaceStep>(step);
  run.Changes();
  ReplaceInDocument(run.doc, s.find, s.replacement, run.Items(run.doc.size()));
  return 0;
}

// --- full-tag ---------------------------------------------------------------

Step MakeFullTag(std::vector<std::string> words) {
  return FullTagStep{std::move(words[0]), std::move(words[1]), std::move(words[2]),
                     std::move(words[3])};
}

std::string FullTagProblem(const Step& step) {
  const auto& s = std::get<FullTagStep>(step);
  if (IsBlank(s.startTag)) return Blank("full-tag", "start tag");
  if (IsBlank(s.endTag)) return Blank("full-tag", "end tag");
  return {};
}

std::vector<RecipeLine> FullTagLines(const Step& step) {
  const auto& s = std::get<FullTagStep>(step);
  return {{{}, {s.startTag, s.endTag, s.startReplacement, s.endReplacement}}};
}

std::size_t RunFullTag(StepRun& run, const Step& step) {
  const auto& s = std::get<FullTagStep>(step);
  run.Changes();
  ReplaceFullTag(run.doc, s.startTag, s.endTag, s.startReplacement, s.endReplacement,
                 run.Items(run.doc.size()));
  return 0;
}

// A delete works line by line on entries chosen once from the page's
// inventory. An empty pair may open on one line and close on a later one,
// the full tag's end may stand on a later line, and a replacement runs on the
// document only.
constexpr std::array<StepKind, 4> kKinds = {{
    {"delete",
     {1, 0, "PATTERN"},
     "delete",
     StepWork::LineByLine,
     HoldsDelete,
     MakeDelete,
     DeleteProblem,
     JoinDelete,
     DeleteRecipeLines,
     RunDelete,
     DeleteCleaner},
    {"empty-pairs",
     {0, 0, ""},
     "empty pairs",
     StepWork::WholePage,
     Holds<EmptyPairsStep>,
     MakeEmptyPairs,
     NoProblem,
     nullptr,
     EmptyPairsLines,
     RunEmptyPairs,
     nullptr},
    {"replace",
     {2, 0, "FIND REPL"},
     "replace",
     StepWork::WholePage,
     Holds<ReplaceStep>,
     MakeReplace,
     ReplaceProblem,
     nullptr,
     ReplaceLines,
     RunReplace,
     nullptr},
    {"full-tag",
     {4, 0, "START END NEW_START NEW_END"},
     "full tag",
     StepWork::WholePage,
     Holds<FullTagStep>,
     MakeFullTag,
     FullTagProblem,
     nullptr,
     FullTagLines,
     RunFullTag,
     nullptr},
}};

}  // namespace

std::span<const StepKind> StepKinds() noexcept { return kKinds; }

const StepKind* FindStepKind(std::string_view name) noexcept {
  for (const StepKind& kind : kKinds)
    if (kind.name == name) return &kind;
  return nullptr;
}

const StepKind& KindOf(const Step& step) noexcept {
  for (const StepKind& kind : kKinds)
    if (kind.holds(step)) return kind;
  // Every alternative of Step has its row (the steps' tests hold them all).
  return kKinds.front();
}

}  // namespace tarmelin
