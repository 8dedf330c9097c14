// The main window's tag list as a model over the core's inventory.
//
// The model holds no copy of the items: it shows the inventory's entries,
// decoded for display, and the view asks only for the rows it paints, so a
// page with a million distinct tags opens and scrolls at once.
//
// A filter and an order by occurrences only change which entries are shown
// and in which order: the rows then stand for a vector of inventory indexes,
// recomputed when the filter or the order changes. The inventory itself, and
// so the order in which commands handle its entries, stays as it is.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QStyledItemDelegate>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/tags.h"
#include "ui/TextCodec.h"

namespace tarmelin::ui {

/// True when the entry passes the filter `upperPattern` (a-z already
/// upper-cased): without "*" and "?" the pattern is a part of the entry; with
/// them it is a pattern of the whole entry as on the command line (GlobMatch:
/// "*" any run of bytes, "?" one byte, "\" the next byte literally). An empty
/// pattern lets every entry pass:
/// FilterMatches("FONT", "<FONT SIZE=2>") and FilterMatches("<F*>", "<FONT>")
/// hold, FilterMatches("F*", "<FONT>") does not.
bool FilterMatches(std::string_view upperPattern, std::string_view entry) noexcept;

class TagListModel : public QAbstractListModel {
 public:
  /// The entry's bytes, undecoded, for any index.
  static constexpr int BytesRole = Qt::UserRole + 1;
  /// How often the entry stands in the document (qulonglong).
  static constexpr int CountRole = Qt::UserRole + 2;

  explicit TagListModel(const tarmelin::TagInventory& inventory, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  /// How the bytes are shown from now on (takes effect at the next refill,
  /// or at once with Redisplay).
  void setEncoding(Encoding enc) noexcept { encoding_ = enc; }
  Encoding encoding() const noexcept { return encoding_; }
  /// Tells the views that every shown text may have changed.
  void Redisplay();

  /// Where the counts beside the entries come from, when not from the
  /// inventory itself (which the list's entries still follow).
  void setOccurrences(std::function<std::uint64_t(std::size_t entry)> occurrences) {
    occurrences_ = std::move(occurrences);
  }

  /// Shows only the entries that pass `pattern` (bytes; a-z in either case;
  /// empty: every entry), or none at all with `nothing` (a pattern no entry
  /// can hold); with `byCount` the most frequent first, entries met as often
  /// in the inventory's order. One reset of the views.
  void Show(std::string pattern, bool byCount, bool nothing = false);
  const std::string& filter() const noexcept { return filter_; }
  bool sortByCount() const noexcept { return byCount_; }

  /// True when every entry is shown in the inventory's order: row and
  /// inventory index are then the same.
  bool ShowsAll() const noexcept { return filter_.empty() && !nothing_ && !byCount_; }
  /// The inventory index of a shown row.
  std::size_t InventoryIndex(int row) const noexcept {
    return ShowsAll() ? static_cast<std::size_t>(row) : shown_[static_cast<std::size_t>(row)];
  }

  /// One item is about to enter at `row` (its inventory index), outside a
  /// refill; only while ShowsAll().
  void beginInsertItem(int row) { beginInsertRows({}, row, row); }
  void endInsertItem() { endInsertRows(); }

  /// Keeps the views away from the inventory while it is emptied or filled;
  /// one reset for the whole refill, however many items enter. The filter
  /// and the order are applied again to the new entries.
  class Refill {
   public:
    explicit Refill(TagListModel& model) : model_(model) { model_.beginResetModel(); }
    ~Refill() {
      model_.Recompute();
      model_.endResetModel();
    }
    Refill(const Refill&) = delete;
    Refill& operator=(const Refill&) = delete;

   private:
    TagListModel& model_;
  };

 private:
  void Recompute() noexcept;

  std::uint64_t OccurrencesOf(std::size_t entry) const;

  const tarmelin::TagInventory& inventory_;
  std::function<std::uint64_t(std::size_t)> occurrences_;
  Encoding encoding_ = Encoding::Utf8;
  std::string filter_;  // upper-cased
  bool nothing_ = false;
  bool byCount_ = false;
  std::vector<std::uint32_t> shown_;  // row -> inventory index, unless ShowsAll()
};

/// Paints an entry with its number of occurrences right-aligned beside it.
class OccurrenceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace tarmelin::ui
