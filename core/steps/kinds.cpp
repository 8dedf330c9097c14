#include "core/steps/kinds.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "core/steps/convert.h"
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
  if (const auto* s = std::get_if<DeleteEntriesStep>(&step)) {
    // The filter the entries were chosen by says what the user meant; the
    // entries themselves hold only on the page they were chosen from.
    if (!s->patterns.empty()) {
      patterns = s->patterns;
    } else {
      for (const std::string& entry : s->entries) patterns.push_back(ExactPattern(entry));
    }
  }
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
  // Every occurrence of a chosen entry goes: the inventory has counted them.
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < selected.size(); ++i)
    if (selected[i]) deleted += static_cast<std::size_t>(inventory.Occurrences(i));
  DeleteSelectedTags(run.doc, inventory, selected, toBreak, run.Items(inventory.Count()));
  RemoveBlankLines(run.doc);
  return deleted;
}

// The deletion of the entries a delete step chooses, line by line; a line
// that runs on past a buffer is cleaned piece by piece where the deletion
// allows, and otherwise gathered and cleaned whole.
class DeleteLines final : public LineCleaner {
 public:
  DeleteLines(std::vector<std::string> entries, const std::vector<bool>& selected, bool toBreak)
      : deletion_(std::move(entries), selected, toBreak) {}

  std::unique_ptr<Work> MakeWork() const override { return std::make_unique<Buffers>(deletion_); }

  std::string_view Apply(std::string_view line, Work& work) const override {
    return deletion_.Apply(line, static_cast<Buffers&>(work).line);
  }

  void Feed(std::string_view piece, Work& work, const Out& out) const override {
    auto& w = static_cast<Buffers&>(work);
    if (deletion_.piecewise()) {
      // A stage for each entry, made for the first long line only.
      if (!w.pieces) w.pieces.emplace(deletion_);
      w.pieces->Feed(piece, out);
    } else {
      w.whole.append(piece);
    }
  }

  void End(Work& work, const Out& out) const override {
    auto& w = static_cast<Buffers&>(work);
    if (deletion_.piecewise()) {
      if (!w.pieces) w.pieces.emplace(deletion_);
      w.pieces->End(out);
      return;
    }
    out(deletion_.Apply(w.whole, w.line));
    w.whole.clear();
  }

 private:
  struct Buffers final : Work {
    explicit Buffers(const LineDeletion& deletion) : line(deletion) {}
    LineDeletion::Work line;
    std::optional<LineDeletion::Pieces> pieces;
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
  return ReplaceInDocument(run.doc, s.find, s.replacement, run.Items(run.doc.size()));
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
  return ReplaceFullTag(run.doc, s.startTag, s.endTag, s.startReplacement, s.endReplacement,
                        run.Items(run.doc.size()));
}

// --- to-utf8, from-utf8 ----------------------------------------------------

// The word that asks a page without a declaration for one; "--declare" too,
// as it is written after the step on the command line.
bool IsDeclareWord(std::string_view word) noexcept {
  return word == "declare" || word == "--declare";
}

// FROM and the declare word, in either order, each at most once; `problem`
// says why the words make no step.
ToUtf8Step ToUtf8Words(const std::vector<std::string>& words, std::string& problem) {
  ToUtf8Step step;
  bool fromGiven = false;
  for (const std::string& word : words) {
    if (IsDeclareWord(word) && !step.declare) {
      step.declare = true;
      continue;
    }
    if (fromGiven) {
      problem = "--to-utf8: one code page and 'declare' at most, '" + word + "' is one too many";
      return step;
    }
    const CodePageArgument from = ParseToUtf8From(word);
    if (!from.ok()) {
      problem = from.problem;
      return step;
    }
    step.from = from.page;
    fromGiven = true;
  }
  return step;
}

std::string ToUtf8Problem(const std::vector<std::string>& words) {
  std::string problem;
  ToUtf8Words(words, problem);
  return problem;
}

Step MakeToUtf8(std::vector<std::string> words) {
  std::string problem;
  return ToUtf8Words(words, problem);
}

std::vector<RecipeLine> ToUtf8Lines(const Step& step) {
  const auto& s = std::get<ToUtf8Step>(step);
  RecipeLine line;
  line.bare = true;  // code page names and "declare" are letters, digits and dashes
  line.words.emplace_back(s.from ? CodePageName(*s.from) : std::string_view("auto"));
  if (s.declare) line.words.emplace_back("declare");
  return {line};
}

std::size_t RunToUtf8(StepRun& run, const Step& step) {
  run.Changes();
  return ConvertToUtf8(run.doc, std::get<ToUtf8Step>(step)).linesChanged;
}

std::string FromUtf8Problem(const std::vector<std::string>& words) {
  return ParseFromUtf8To(words.front()).problem;
}

Step MakeFromUtf8(std::vector<std::string> words) {
  const CodePageArgument to = ParseFromUtf8To(words.front());
  return FromUtf8Step{to.page.value_or(CodePage::Windows1251)};
}

std::vector<RecipeLine> FromUtf8Lines(const Step& step) {
  RecipeLine line;
  line.bare = true;
  line.words.emplace_back(CodePageName(std::get<FromUtf8Step>(step).to));
  return {line};
}

std::size_t RunFromUtf8(StepRun& run, const Step& step) {
  run.Changes();
  return ConvertFromUtf8(run.doc, std::get<FromUtf8Step>(step)).linesChanged;
}

// A conversion line by line: to UTF-8 once the first pass has settled the
// code page and the declaration, from UTF-8 straight away. A long line is
// gathered and converted whole: a character or a declaration may stand
// across a piece's end.
class ConvertLines final : public LineCleaner {
 public:
  explicit ConvertLines(const ToUtf8Step& step) : planner_(step) {}
  explicit ConvertLines(const FromUtf8Step& step) : to_(step.to) {}

  std::unique_ptr<Work> MakeWork() const override { return std::make_unique<Buffers>(); }

  std::string_view Apply(std::string_view line, Work& work) const override {
    auto& w = static_cast<Buffers&>(work);
    w.converted.clear();
    if (planner_)
      AppendLineToUtf8(w.converted, line, plan_, w.firstLine);
    else
      AppendLineFromUtf8(w.converted, line, to_);
    return w.converted;
  }

  void Feed(std::string_view piece, Work& work, const Out&) const override {
    static_cast<Buffers&>(work).whole.append(piece);
  }

  void End(Work& work, const Out& out) const override {
    auto& w = static_cast<Buffers&>(work);
    const std::string whole = std::move(w.whole);
    w.whole.clear();
    out(Apply(whole, work));
  }

  bool Learning() const noexcept override { return planner_ && !planner_->Settled(); }
  void Learn(std::string_view line) override { planner_->Feed(line); }
  void Settle() override {
    if (planner_) plan_ = planner_->Finish();
  }

 private:
  struct Buffers final : Work {
    std::string converted;
    std::string whole;
  };
  std::optional<ToUtf8Planner> planner_;  // to UTF-8
  ToUtf8Plan plan_;
  CodePage to_ = CodePage::Windows1251;  // from UTF-8
};

std::unique_ptr<LineCleaner> ConvertCleaner(const Step& step, const TagInventory&, bool) {
  if (const auto* to = std::get_if<ToUtf8Step>(&step)) return std::make_unique<ConvertLines>(*to);
  return std::make_unique<ConvertLines>(std::get<FromUtf8Step>(step));
}

// --- the markup steps ------------------------------------------------------
// Each reads the page as HTML does, across lines (html_steps.h), so each
// needs the whole page; each counts what it removed.

template <typename S>
Step MakeMarkup(std::vector<std::string> words) {
  if constexpr (std::is_same_v<S, JoinSplitTagsStep>) {
    return S{};
  } else if constexpr (std::is_same_v<S, DropCommentsStep>) {
    std::string error;
    const std::optional<MarkupStep> step = ParseMarkupStep("drop-comments", words.at(0), error);
    return step ? std::get<DropCommentsStep>(*step) : DropCommentsStep{};
  } else {
    return S{words.empty() ? std::string() : std::move(words[0])};
  }
}

std::string CommentsWordProblem(const std::vector<std::string>& words) {
  std::string error;
  ParseMarkupStep("drop-comments", words.at(0), error);
  return error;
}

template <typename S>
std::string MarkupProblem(const Step& step) {
  return MarkupStepProblem(std::get<S>(step));
}

std::string_view CommentsWord(CommentSelection kind) noexcept {
  switch (kind) {
    case CommentSelection::Plain:
      return "plain";
    case CommentSelection::Hidden:
      return "hidden";
    case CommentSelection::Revealed:
      return "revealed";
    case CommentSelection::All:
      break;
  }
  return "all";
}

template <typename S>
std::vector<RecipeLine> MarkupLines(const Step& step) {
  const S& s = std::get<S>(step);
  if constexpr (std::is_same_v<S, JoinSplitTagsStep>) {
    return std::vector<RecipeLine>(1);
  } else if constexpr (std::is_same_v<S, DropCommentsStep>) {
    return {{{}, {std::string(CommentsWord(s.kind))}, true}};
  } else if constexpr (std::is_same_v<S, DropEmptyStep>) {
    if (s.selector.empty()) return std::vector<RecipeLine>(1);
    return {{{}, {s.selector}}};
  } else if constexpr (std::is_same_v<S, UnwrapStep> || std::is_same_v<S, DropElementStep>) {
    return {{{}, {s.selector}}};
  } else {
    return {{{}, {s.pattern}}};
  }
}

template <typename S>
std::size_t RunMarkup(StepRun& run, const Step& step) {
  run.Changes();
  return RunMarkupStep(run.doc, std::get<S>(step));
}

template <typename S>
constexpr StepKind MarkupKind(std::string_view name, StepArguments arguments,
                              std::string_view label, std::string_view counted) {
  return {name,
          arguments,
          label,
          StepWork::WholePage,
          Holds<S>,
          MakeMarkup<S>,
          MarkupProblem<S>,
          nullptr,
          MarkupLines<S>,
          RunMarkup<S>,
          nullptr,
          counted,
          std::is_same_v<S, DropCommentsStep> ? CommentsWordProblem : nullptr};
}

// A delete works line by line on entries chosen once from the page's
// inventory. An empty pair may open on one line and close on a later one,
// the full tag's end may stand on a later line, and a replacement runs on the
// document only. A conversion takes each line on its own once a first pass
// has settled the code page and whether a declaration is to be added.
constexpr StepKind kKinds[] = {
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
     DeleteCleaner,
     "tags deleted",
     nullptr,
     "new-selection"},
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
     nullptr,
     "empty pairs removed"},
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
     nullptr,
     "replacements made"},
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
     nullptr,
     "full tags replaced"},
    {"to-utf8",
     {0, 2, "[FROM] [declare]"},
     "to UTF-8",
     StepWork::LineByLine,
     Holds<ToUtf8Step>,
     MakeToUtf8,
     NoProblem,
     nullptr,
     ToUtf8Lines,
     RunToUtf8,
     ConvertCleaner,
     "lines converted",
     ToUtf8Problem},
    {"from-utf8",
     {1, 0, "TO"},
     "from UTF-8",
     StepWork::LineByLine,
     Holds<FromUtf8Step>,
     MakeFromUtf8,
     NoProblem,
     nullptr,
     FromUtf8Lines,
     RunFromUtf8,
     ConvertCleaner,
     "lines converted",
     FromUtf8Problem},
    // the markup steps, together
    MarkupKind<UnwrapStep>("unwrap", {1, 0, "SEL"}, "unwrap", "start and end tags removed"),
    MarkupKind<DropElementStep>("drop-element", {1, 0, "SEL"}, "drop element", "elements dropped"),
    MarkupKind<DropAttrStep>("drop-attr", {1, 0, "PAT"}, "drop attribute", "attributes dropped"),
    MarkupKind<DropClassStep>("drop-class", {1, 0, "GLOB"}, "drop class", "class names dropped"),
    MarkupKind<DropStyleStep>("drop-style", {1, 0, "GLOB"}, "drop style", "declarations dropped"),
    MarkupKind<DropCommentsStep>("drop-comments", {1, 0, "KIND"}, "drop comments",
                                 "comments dropped"),
    MarkupKind<DropEmptyStep>("drop-empty", {0, 1, "[SEL]"}, "drop empty",
                              "empty elements dropped"),
    MarkupKind<JoinSplitTagsStep>("join-split-tags", {0, 0, ""}, "join split tags",
                                  "line breaks in tags joined"),
};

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
  return kKinds[0];
}

const StepKind* FindApartWord(std::string_view word) noexcept {
  for (const StepKind& kind : kKinds)
    if (!kind.apart.empty() && kind.apart == word) return &kind;
  return nullptr;
}

}  // namespace tarmelin
