// The main window's tag list as a model over the core's inventory.
//
// The model holds no copy of the items: it shows the inventory's entries,
// decoded for display, and the view asks only for the rows it paints, so a
// page with a million distinct tags opens and scrolls at once.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>

#include "core/tags.h"
#include "ui/TextCodec.h"

namespace tarmelin::ui {

class TagListModel : public QAbstractListModel {
 public:
  /// The entry's bytes, undecoded, for any index.
  static constexpr int BytesRole = Qt::UserRole + 1;

  explicit TagListModel(const tarmelin::TagInventory& inventory, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  /// How the bytes are shown from now on (takes effect at the next refill).
  void setEncoding(Encoding enc) noexcept { encoding_ = enc; }
  Encoding encoding() const noexcept { return encoding_; }

  /// One item is about to enter at `row`, outside a refill.
  void beginInsertItem(int row) { beginInsertRows({}, row, row); }
  void endInsertItem() { endInsertRows(); }

  /// Keeps the views away from the inventory while it is emptied or filled;
  /// one reset for the whole refill, however many items enter.
  class Refill {
   public:
    explicit Refill(TagListModel& model) : model_(model) { model_.beginResetModel(); }
    ~Refill() { model_.endResetModel(); }
    Refill(const Refill&) = delete;
    Refill& operator=(const Refill&) = delete;

   private:
    TagListModel& model_;
  };

 private:
  const tarmelin::TagInventory& inventory_;
  Encoding encoding_ = Encoding::Utf8;
};

}  // namespace tarmelin::ui
