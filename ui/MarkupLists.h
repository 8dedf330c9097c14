// The main window's lists of the page as HTML reads it: the tags by element
// name ("<P>", "</P>") and the attributes ("NAME=VALUE", or names only), each
// with how often it stands in the page, and the steps that take the selected
// entries out.
//
// Unlike the classic list, these lists are small (one row per distinct
// name or attribute), so each model keeps its own copy of the items.
#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/page/document.h"
#include "core/steps/html_steps.h"
#include "ui/TextCodec.h"

class QPlainTextEdit;
class QPushButton;

namespace tarmelin::ui {

/// The text with "\" before every byte a wildcard or a selector treats as
/// its own ("*", "?", "[", "]", "\"), so it matches only itself:
/// LiteralWildcard("a*b") is "a\*b".
std::string LiteralWildcard(std::string_view text);

/// The --unwrap steps that take out the elements of the selected tag
/// entries ("<SPAN>" and "</SPAN>" both stand for SPAN), one per name, in
/// the order first met.
std::vector<tarmelin::MarkupStep> UnwrapSteps(const std::vector<std::string>& entries);

/// The --drop-attr steps that take out the selected attribute entries
/// ("NAME=VALUE": that value exactly; "NAME": the attribute whatever its
/// value), one per entry.
std::vector<tarmelin::MarkupStep> DropAttrSteps(const std::vector<std::string>& entries);

class MarkupListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  /// The roles of TagListModel: display and tooltip, its bytes, its count.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  /// The items from now on; the filter and the order are applied to them.
  void SetItems(std::vector<tarmelin::MarkupCount> items);
  /// Every item, shown or not, sorted by bytes.
  const std::vector<tarmelin::MarkupCount>& Items() const noexcept { return items_; }

  void setEncoding(Encoding enc) noexcept { encoding_ = enc; }
  /// Tells the views that every shown text may have changed.
  void Redisplay();

  /// As TagListModel::Show: only the items that pass `pattern` (FilterMatches
  /// on the upper-cased pattern; empty: all), none with `nothing`, the most
  /// frequent first with `byCount`.
  void Show(std::string pattern, bool byCount, bool nothing = false);

  /// The item's text of a shown row.
  const std::string& TextAt(int row) const {
    return items_[shown_[static_cast<std::size_t>(row)]].text;
  }

 private:
  void Recompute();

  std::vector<tarmelin::MarkupCount> items_;
  std::vector<std::size_t> shown_;  // row -> item
  Encoding encoding_ = Encoding::Utf8;
  std::string filter_;
  bool nothing_ = false;
  bool byCount_ = false;
};

/// The question with the diff that AskToApply shows.
class ChangesQuestion : public QDialog {
 public:
  ChangesQuestion(QWidget* parent, const QString& title, const QString& diff);

  QPlainTextEdit* Text;       ///< objectName "DiffText"
  QPushButton* ApplyButton;   ///< "Применить"
  QPushButton* CancelButton;  ///< "Отмена"
};

/// Shows what a command would change (`before` against `after`, as "Что
/// изменится" shows a save) and asks whether to do it; true for "Применить".
/// Equal documents are told in a box instead, and give false.
bool AskToApply(QWidget* parent, const QString& title, const tarmelin::Document& before,
                const tarmelin::Document& after, const QString& name, Encoding encoding);

/// The office recipe's text and where it came from: the copy installed next
/// to the program or in its share folder, else the one built into it.
struct OfficeRecipe {
  std::string text;
  std::string fileName;  ///< as errors name it
};
OfficeRecipe LoadOfficeRecipe();

}  // namespace tarmelin::ui
