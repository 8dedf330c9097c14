#include "ui/TagListModel.h"

namespace tarmelin::ui {

TagListModel::TagListModel(const tarmelin::TagInventory& inventory, QObject* parent)
    : QAbstractListModel(parent), inventory_(inventory) {}

int TagListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(inventory_.Count());
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= inventory_.Count())
    return {};
  const std::string& item = inventory_.At(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return DecodeBytes(item, encoding_);
    case BytesRole:
      return QByteArray(item.data(), static_cast<qsizetype>(item.size()));
    default:
      return {};
  }
}

}  // namespace tarmelin::ui
