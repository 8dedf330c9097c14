/*
 * Presents a tag inventory as rows of a list view without copying its tags. Either the rows follow
 * the inventory directly, or shown_ holds the entry indexes left by a filter and an optional order
 * by count. Show changes that choice and rebuilds shown_ inside a model reset; rowCount and data
 * then answer from it. The delegate reads the count through data and paints it over the row's
 * right end.
 */
#include "ui/TagListModel.h"

#include <QPainter>
#include <algorithm>
#include <new>

#include "core/text/glob.h"
#include "core/text/text.h"

namespace tarmelin::ui {

bool FilterMatches(std::string_view pattern, std::string_view entry) noexcept {
  // Without a wildcard the pattern may match anywhere in the entry, and an empty one matches every
  // entry.
  if (pattern.find_first_of("*?") == std::string_view::npos)
    return pattern.empty() || tarmelin::FindFolded(entry, pattern) != std::string_view::npos;
  return tarmelin::GlobMatch(pattern, entry);
}

TagListModel::TagListModel(const tarmelin::TagInventory& inventory, QObject* parent)
    : QAbstractListModel(parent), inventory_(inventory) {}

int TagListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(ShowsAll() ? inventory_.Count() : shown_.size());
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const std::size_t entry = InventoryIndex(index.row());
  // shown_ can outlast a change in the inventory: with indexes {0, 4} and only 3 entries left, row
  // 1 gives an empty value instead of reading past the end.
  if (entry >= inventory_.Count()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return DecodeBytes(inventory_.At(entry), encoding_);
    case BytesRole: {
      const std::string_view item = inventory_.At(entry);
      return QByteArray(item.data(), static_cast<qsizetype>(item.size()));
    }
    case CountRole:
      return QVariant::fromValue<qulonglong>(OccurrencesOf(entry));
    default:
      return {};
  }
}

std::uint64_t TagListModel::OccurrencesOf(std::size_t entry) const {
  // Both the painted number and the order by count come through here, so a supplied occurrences_
  // function overrides the inventory's counts in both.
  return occurrences_ ? occurrences_(entry) : inventory_.Occurrences(entry);
}

void TagListModel::Redisplay() {
  const int rows = rowCount();
  // Signals new text without a reset, so the view keeps its selection; with no rows there is no
  // valid index to report.
  if (rows > 0) emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void TagListModel::Show(std::string pattern, bool byCount, bool nothing) {
  // Folded before the comparison, so typing "br" after "BR" returns early and resets nothing.
  tarmelin::UpperCaseInPlace(pattern);
  if (pattern == filter_ && byCount == byCount_ && nothing == nothing_) return;
  beginResetModel();
  filter_ = std::move(pattern);
  byCount_ = byCount;
  nothing_ = nothing;
  Recompute();
  endResetModel();
}

// Must not throw: Show calls it between beginResetModel and endResetModel, and the reset has to be
// closed.
void TagListModel::Recompute() noexcept {
  shown_.clear();
  if (ShowsAll()) {
    shown_.shrink_to_fit();
    return;
  }
  try {
    const std::size_t n = inventory_.Count();
    if (filter_.empty() && !nothing_) {
      shown_.resize(n);
      for (std::size_t i = 0; i < n; ++i) shown_[i] = static_cast<std::uint32_t>(i);
    } else if (!nothing_) {
      for (std::size_t i = 0; i < n; ++i)
        if (FilterMatches(filter_, inventory_.At(i)))
          shown_.push_back(static_cast<std::uint32_t>(i));
    }
    if (byCount_) {
      // Counts are fetched once per row, then row positions are sorted: shown_ {2, 5, 7} with
      // counts {1, 4, 4} gives rows {1, 2, 0} and so {5, 7, 2}.
      std::vector<std::uint64_t> counts(shown_.size());
      for (std::size_t r = 0; r < shown_.size(); ++r) counts[r] = OccurrencesOf(shown_[r]);
      std::vector<std::uint32_t> rows(shown_.size());
      for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = static_cast<std::uint32_t>(r);
      // Stable: entries met as often keep the inventory's order.
      std::stable_sort(rows.begin(), rows.end(), [&counts](std::uint32_t a, std::uint32_t b) {
        return counts[a] > counts[b];
      });
      std::vector<std::uint32_t> sorted(rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) sorted[r] = shown_[rows[r]];
      shown_ = std::move(sorted);
    }
  } catch (const std::bad_alloc&) {
    // No room for the shown rows: show the whole list as it is.
    filter_.clear();
    // Since the stored settings are cleared too, repeating the same Show request tries again.
    nothing_ = false;
    byCount_ = false;
    shown_.clear();
  }
}

void OccurrenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  const QVariant count = index.data(TagListModel::CountRole);
  if (!count.isValid()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QString number = QString::number(count.toULongLong());
  // The 8 extra pixels leave 4 on each side of the number, as the text area below ends 4 short of
  // the box.
  const int width = option.fontMetrics.horizontalAdvance(number) + 8;
  QStyledItemDelegate::paint(painter, option, index);
  // The number stands on its own ground at the right end, over the end of an
  // entry too long for the row.
  painter->save();
  const QRect box(option.rect.right() - width, option.rect.top(), width, option.rect.height());
  painter->fillRect(box, (option.state & QStyle::State_Selected)
                             ? option.palette.brush(QPalette::Highlight)
                             : option.palette.brush(QPalette::Base));
  painter->setPen(option.palette.color((option.state & QStyle::State_Selected)
                                           ? QPalette::HighlightedText
                                           : QPalette::PlaceholderText));
  painter->drawText(box.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, number);
  painter->restore();
}

}  // namespace tarmelin::ui
