// The kinds of cleaning step, one row each: the command line's options, the
// recipe's words, the progress labels, the checks of a step's arguments and
// whether a page can be cleaned by it as it is read all come from this table.
// A new kind is a new Step alternative, one row and its run function (and,
// for a kind that works line by line, its LineCleaner).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/steps/steps.h"
#include "core/text/tags.h"

namespace tarmelin {

/// How much of the page a step needs.
enum class StepWork {
  /// Each line on its own, by what the page's first reading gives (its
  /// inventory, or what a conversion's first pass settles): a page can be
  /// cleaned by it as it is read, through the row's LineCleaner.
  LineByLine,
  /// The document: several lines at once, or the page as it is once the
  /// document is read.
  WholePage,
};

/// The words a step kind takes: `required` ones, then up to `optional` more;
/// `names` as the messages show them ("FIND REPL", "[SEL]").
struct StepArguments {
  std::size_t required = 0;
  std::size_t optional = 0;
  std::string_view names;
};

/// What a step's run sees and changes.
struct StepRun {
  Document& doc;
  TagInventory& inventory;
  bool& inventoryIsCurrent;  ///< the inventory was built from the document as it is now
  bool paragraphToBreak;     ///< "</P>" becomes "<BR>" in every delete
  const StepsProgress* progress;

  /// The inventory of the document as it is now, built anew unless it is;
  /// the step is then taken to change the document.
  TagInventory& FreshInventory();
  /// The step is about to change the document: the inventory is old.
  void Changes() noexcept { inventoryIsCurrent = false; }
  /// The per-item callback of the step's pass, counting against `total`;
  /// none when nobody listens.
  Progress Items(std::size_t total) const;
};

/// What a step that works line by line does to each line of a page cleaned
/// as it is read: a line that fits in a buffer comes whole, a longer one in
/// pieces, and the bytes handed on are those the step's run leaves of the
/// line in a document. Blank lines are the caller's.
class LineCleaner {
 public:
  using Out = std::function<void(std::string_view bytes)>;
  virtual ~LineCleaner() = default;

  /// A worker's buffers, used again from line to line.
  class Work {
   public:
    virtual ~Work() = default;
    /// Set by the caller before each line: it is the page's first line. Only
    /// a cleaner that learns (below) is told this exactly.
    bool firstLine = false;
  };
  virtual std::unique_ptr<Work> MakeWork() const = 0;

  /// The line cleaned: `line` itself, or a view into `work` that holds until
  /// its next use.
  virtual std::string_view Apply(std::string_view line, Work& work) const = 0;
  /// The next piece of a long line; what is certain goes to `out`.
  virtual void Feed(std::string_view piece, Work& work, const Out& out) const = 0;
  /// The long line has ended: the rest goes to `out`.
  virtual void End(Work& work, const Out& out) const = 0;

  /// A cleaner that must see the page before it cleans a line (a
  /// conversion's code page and declaration): while Learning holds, the
  /// caller hands it the page's non-blank lines in order, each whole, then
  /// calls Settle once, all before the first Apply. Settle throws what makes
  /// the page one the step cannot clean. The others learn nothing.
  virtual bool Learning() const noexcept { return false; }
  virtual void Learn(std::string_view /*line*/) {}
  virtual void Settle() {}
};

/// One recipe line a step is written as: an optional comment line above it,
/// then the kind's name and `words`, quoted unless `bare` says they need not
/// be.
struct RecipeLine {
  std::string_view comment;
  std::vector<std::string> words;
  bool bare = false;
};

/// One kind of step.
struct StepKind {
  /// The option without its "--", which is the recipe's word too: "full-tag".
  std::string_view name;
  StepArguments arguments;
  /// As the progress display shows it: "full tag".
  std::string_view label;
  StepWork work;
  /// Whether the step is of this kind.
  bool (*holds)(const Step& step);
  /// The step its words give (their count and wordsProblem already checked).
  Step (*make)(std::vector<std::string> words);
  /// Why the step cannot run as given, or "" when it can.
  std::string (*problem)(const Step& step);
  /// Takes `next` into `last` and gives true where consecutive steps of the
  /// kind make one ("--delete a --delete b"); null for a kind whose steps
  /// stay apart.
  bool (*join)(Step& last, Step& next);
  /// The recipe lines that write the step.
  std::vector<RecipeLine> (*recipeLines)(const Step& step);
  /// Runs the step on the document; gives what it counted (`counted` says
  /// what: the tags deleted, the empty pairs removed, the replacements).
  std::size_t (*run)(StepRun& run, const Step& step);
  /// For a LineByLine kind, the cleaner of each line the step makes from the
  /// page's inventory ("</P>" to "<BR>" where `paragraphToBreak` says so);
  /// null for the others.
  std::unique_ptr<LineCleaner> (*lineCleaner)(const Step& step, const TagInventory& inventory,
                                              bool paragraphToBreak) = nullptr;
  /// What the run's count is, as -v reports it ("empty pairs removed"); ""
  /// for a kind that counts nothing.
  std::string_view counted = {};
  /// Why the words (their count already checked) make no step, or "" when
  /// they do: "--drop-comments: \"some\" is not one of plain, hidden,
  /// revealed, all". Null where any words make one. A kind whose words may
  /// all be left out and that has this check takes the words that follow
  /// its option on the command line as far as they are its own
  /// ("--to-utf8 cp1251 page.htm"); one without it takes them only after
  /// "=" ("--drop-empty=SEL"), since any word could be its own.
  std::string (*wordsProblem)(const std::vector<std::string>& words) = nullptr;
  /// The recipe's word (and option) that keeps the next step of the kind
  /// apart from the last one instead of joining it: "new-selection"; empty
  /// for a kind whose steps stay apart anyway.
  std::string_view apart = {};
};

/// Every step kind, in the order the help and the messages name them.
std::span<const StepKind> StepKinds() noexcept;

/// The kind named `name` (no leading "--"), or null.
const StepKind* FindStepKind(std::string_view name) noexcept;

/// The kind of the step; the window's selection is a "delete".
const StepKind& KindOf(const Step& step) noexcept;

/// The kind whose `apart` word is `word` (no leading "--"), or null.
const StepKind* FindApartWord(std::string_view word) noexcept;

}  // namespace tarmelin
