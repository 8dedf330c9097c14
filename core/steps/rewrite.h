// The two rewriting commands of the main window: deleting selected tags and
// removing empty tag pairs.
//
// Both follow the same rule for each entry, in inventory order: look for the
// entry in the upper-cased line, delete it, and look again from the start of
// the changed line, so an occurrence formed by joining two halves goes too
// ("<<B>B>" with "<B>" becomes ""). The implementation gets the same result
// in one left-to-right pass per line wherever that result is provably the
// same. On the rare lines where the entries interact it goes entry by entry,
// but visits only the places where an entry occurs or forms anew after a
// deletion, so the work stays in step with the line's length there too.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/page/document.h"
#include "core/text/tags.h"

namespace tarmelin {

/// Removes every occurrence of each selected entry from every line (entries
/// in their given order; a-z matched in either case). With `paragraphToBreak`
/// the entry "</P>" is replaced by "<BR>" instead. Lines are rewritten in
/// place; none is added or removed. `progress` receives each entry's index
/// before it is handled, selected or not.
void DeleteSelectedTags(Document& doc, std::span<const std::string> entries,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress = {});

/// The same with the entries of `inventory`, in its order, read where the
/// inventory keeps them: a page of a million distinct tags, all selected,
/// takes no copy of its entries.
void DeleteSelectedTags(Document& doc, const TagInventory& inventory,
                        const std::vector<bool>& selected, bool paragraphToBreak,
                        const Progress& progress = {});

/// The deletion of DeleteSelectedTags one line at a time, for a page that is
/// never held whole: Apply gives each line exactly as DeleteSelectedTags
/// leaves it in a document. Several threads may apply one deletion at once,
/// each with a Work of its own.
class LineDeletion {
 public:
  LineDeletion(std::vector<std::string> entries, const std::vector<bool>& selected,
               bool paragraphToBreak);
  ~LineDeletion();
  LineDeletion(const LineDeletion&) = delete;
  LineDeletion& operator=(const LineDeletion&) = delete;

  /// True when no selected entry can match: every line stays as it is.
  bool empty() const noexcept;

  /// A thread's buffers, used again from line to line.
  class Work {
   public:
    explicit Work(const LineDeletion& deletion);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    friend class LineDeletion;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };

  /// The line with the entries deleted: `line` itself when nothing went,
  /// otherwise a view into `work` that holds until its next use.
  std::string_view Apply(std::string_view line, Work& work) const;

  /// True when Pieces can clean a line: every entry is a tag as the scanner
  /// cuts it ("<", no ">" up to its last byte ">"), and there are few
  /// enough of them: each byte of a line in pieces goes through every
  /// entry, so a deletion of thousands of entries cleans a long line whole.
  bool piecewise() const noexcept;

  /// The deletion of one line that arrives in pieces, never held whole: each
  /// entry in turn takes what the one before handed on, and hands on its
  /// bytes as soon as no later byte can change them. An entry holds back the
  /// text from the earliest "<" a deletion may still reach, which on every
  /// ordinary line is shorter than its longest tag. The line handed on is
  /// the one Apply gives.
  class Pieces {
   public:
    using Out = std::function<void(std::string_view bytes)>;
    explicit Pieces(const LineDeletion& deletion);
    ~Pieces();
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    /// The next piece of the line; what is certain goes to `out`.
    void Feed(std::string_view piece, const Out& out);
    /// The line has ended: the rest goes to `out`, and the next line may
    /// start.
    void End(const Out& out);

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The empty pair of an opening entry: "<FONT SIZE=2>" gives
/// "<FONT SIZE=2></FONT>", "<>" gives "<></>".
std::string EmptyPair(std::string_view openingEntry);

/// Removes each opening entry's empty pair wherever it stands (closing entries
/// are passed over); tells how many pairs went. Lines that become blank stay.
std::size_t RemoveEmptyPairs(Document& doc, std::span<const std::string> entries,
                             const Progress& progress = {});

}  // namespace tarmelin
