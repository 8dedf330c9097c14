// The open page: what was analysed, under which name, what has been done to
// it since, and whether it still matches the file on disk.
//
// The window holds one session and shows it; every command goes through it,
// so "is there unsaved work" and "where does Save write" are answered here,
// never by which buttons happen to be enabled.
//
// Errors: reading and saving throw IoError naming the file (errors.h);
// nothing else throws but std::bad_alloc. A failed analysis leaves the
// session closed: no partial document is ever kept where it could be saved
// over a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/files/files.h"
#include "core/page/document.h"
#include "core/page/page.h"
#include "core/page/reading.h"
#include "core/session/history.h"
#include "core/steps/steps.h"
#include "core/text/tags.h"

namespace tarmelin {

/// One entry of the session's log of what was done since the analysis: a
/// step a recipe can replay, or lines edited by hand (no step).
struct LoggedStep {
  std::optional<Step> step;
  bool operator==(const LoggedStep&) const = default;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Where the page on disk stands against the one analysed or saved last.
  enum class PageState {
    Same,     ///< untouched by anyone else
    Changed,  ///< another program wrote it, replaced it or changed its size
    Gone,     ///< no file of that name any more
  };

  /// Reads the page: on success the session holds it, unmodified, with no
  /// history and an empty log. On IoError the session is closed (no page, an
  /// empty document and inventory) and the error goes on to the caller.
  /// `ends` says how the page's lines end (LineEnds::Auto: as the page
  /// shows); a save writes them back the same way. With `keepBlank` the
  /// page's blank lines are lines of the document too.
  void Analyse(const std::string& fileName, LineEnds ends, const AnalyseProgress& progress = {},
               bool keepBlank = false);

  /// Forgets the page: an empty, unmodified document and no page name.
  void Close() noexcept;

  /// True once a page has been analysed (and not closed since).
  bool HasPage() const noexcept { return hasPage_; }
  /// The page's name as it was analysed or last saved under ("" without one).
  const std::string& FileName() const noexcept { return page_.name; }
  const Document& Doc() const noexcept { return doc_; }
  /// The page's bytes from its first 0x1A on, which no command touches and
  /// every save writes back after the document ("" for most pages).
  const std::string& Tail() const noexcept { return page_.tail; }
  /// How the page's lines were cut (Auto settled to Cr or Lf), and so how a
  /// save ends them.
  LineEnds Ends() const noexcept { return page_.ends; }
  /// True when the page was read with its blank lines kept.
  bool KeepsBlank() const noexcept { return page_.keepBlank; }
  const TagInventory& Inventory() const noexcept { return inventory_; }
  /// How often entry `entry` of the inventory stands in the document now:
  /// after empty pairs, which leave the entries as they were, the counts
  /// still follow the document.
  std::uint64_t Occurrences(std::size_t entry) const;
  const History& UndoHistory() const noexcept { return history_; }
  /// The steps done since the analysis, in order, those undone left out.
  std::vector<LoggedStep> Log() const;

  /// True when the document differs from the page as analysed or saved last:
  /// a change recorded and not undone. A change that left every line as it
  /// was is no change.
  bool IsModified() const noexcept { return history_.IsModified(); }

  /// Runs the step on the document and the inventory as they stand (the
  /// inventory is the one shown, current or not), records it for undo under
  /// `label` and in the log. The inventory is rebuilt afterwards, except
  /// after removing empty pairs, which leaves it as it was. Gives RunStep's
  /// count. What a step changed before it failed is recorded too.
  std::size_t Run(const Step& step, const std::string& label, const StepsProgress* progress = {});

  /// Puts `lines` in place of the document (an accepted text view, an
  /// accepted replacement dialog), records the change under `label` with the
  /// steps that led to it, and rebuilds the inventory. Gives false when the
  /// lines are the document's own (nothing recorded).
  bool Replace(Document lines, const std::string& label, std::vector<LoggedStep> steps);

  /// Takes the last change back, or does the last undone one again; false
  /// when there is none. The inventory is rebuilt.
  bool Undo();
  bool Redo();

  /// How the page on disk stands now, by its identity (device, inode, size,
  /// modification and change times); Same when there is no page.
  PageState CheckPage() const;

  /// Writes the document (and the tail) over the page the way every cleaned
  /// page is written back (clean.h, WriteCleaned in place): a page whose
  /// bytes would not change is not written, the first save keeps a backup.
  /// The page on disk is then this document: unmodified, the history and the
  /// log kept, so undo goes on past the save. The result tells whether a
  /// backup was made, or why not.
  SaveResult Save();

  /// The same, under another name, which becomes the page's name.
  SaveResult SaveAs(const std::string& fileName);

 private:
  void Record(const Document& before, const std::string& label, std::vector<LoggedStep> steps);
  void Rebuild();
  bool Move(bool forward);
  void AfterSave(const std::string& fileName);

  bool hasPage_ = false;
  // The page as read (its lines moved to doc_), named and identified as at
  // the analysis or the last save.
  Page page_;
  Document doc_;
  TagInventory inventory_{InventoryOrder::Sorted};
  std::vector<std::uint64_t> counts_;  // per entry, while they differ from the inventory's
  History history_;
  // One group of log entries per recorded change; the groups undone wait in
  // redo_ until they are done again or a new change drops them.
  std::vector<std::vector<LoggedStep>> log_;
  std::vector<std::vector<LoggedStep>> redo_;
};

}  // namespace tarmelin
