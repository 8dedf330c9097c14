/*
 * Turns the entries picked in the markup lists into steps, keeps those lists filtered and sorted,
 * and asks before a larger change is applied. Entries travel as the page's own bytes from the
 * model to the step patterns and are decoded only for display. The model holds its items in the
 * order given, plus a vector of indexes for the rows shown; a row number means a place in that
 * vector, which is rebuilt inside a model reset whenever the items, the filter or the order
 * change. The question and the recipe lookup are separate helpers that keep no state.
 */
#include "ui/MarkupLists.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/text/text.h"
#include "ui/DiffView.h"
#include "ui/MessageService.h"
#include "ui/TagListModel.h"

namespace tarmelin::ui {

// Puts a backslash before each character with a meaning in a wildcard, the backslash included, so
// the pattern stands for the text alone: "a*b" becomes "a\*b".
std::string LiteralWildcard(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Reduces each entry to a bare name and makes one step per name, in order of first appearance.
// "<b>", "</b>" and "<i>" give two steps, for b and for i, since the brackets go first and then
// the slash.
std::vector<tarmelin::MarkupStep> UnwrapSteps(const std::vector<std::string>& entries) {
  std::vector<std::string> names;
  for (const std::string& entry : entries) {
    std::string_view name = entry;
    // The size test keeps a lone "<" from being cut. "<>" is cut to an empty name and skipped
    // below, so no step is made with an empty selector.
    if (name.size() >= 2 && name.front() == '<' && name.back() == '>')
      name = name.substr(1, name.size() - 2);
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    if (name.empty()) continue;
    std::string selector = LiteralWildcard(name);
    // Names are compared byte for byte, so "B" and "b" would make two steps.
    if (std::find(names.begin(), names.end(), selector) == names.end())
      names.push_back(std::move(selector));
  }
  std::vector<tarmelin::MarkupStep> steps;
  for (std::string& name : names) steps.emplace_back(tarmelin::UnwrapStep{std::move(name)});
  return steps;
}

std::vector<tarmelin::MarkupStep> DropAttrSteps(const std::vector<std::string>& entries) {
  std::vector<tarmelin::MarkupStep> steps;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    // The name ends at the first "=" after its first byte, as the list wrote
    // it; the value after it is the value as written. "*/" in front keeps a
    // "/" in the value (a URL) from being read as the end of a tag wildcard.
    const std::size_t eq = entry.find('=', 1);
    std::string pattern = "*/";
    if (eq == std::string::npos) {
      pattern += LiteralWildcard(entry);
    } else {
      // A name holds "=" only as its first byte, which the pattern reads
      // as part of the name too.
      pattern += LiteralWildcard(std::string_view(entry).substr(0, eq));
      // This "=" is the pattern's own separator. It is added even before an empty value, so
      // "width=" and "width" remain different patterns.
      pattern += '=';
      pattern += LiteralWildcard(std::string_view(entry).substr(eq + 1));
    }
    steps.emplace_back(tarmelin::DropAttrStep{std::move(pattern)});
  }
  return steps;
}

// ---------------------------------------------------------------------------

int MarkupListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: an entry has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant MarkupListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  // Goes from the row to the item through shown_, as filtering and sorting never move the items
  // themselves.
  const tarmelin::MarkupCount& item = items_[shown_[static_cast<std::size_t>(index.row())]];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return DecodeBytes(item.text, encoding_);
    // The roles are the classic list's, so code that reads entries by role can treat both models
    // alike. The bytes are given undecoded.
    case TagListModel::BytesRole:
      return QByteArray(item.text.data(), static_cast<qsizetype>(item.text.size()));
    case TagListModel::CountRole:
      return QVariant::fromValue<qulonglong>(item.count);
    default:
      return {};
  }
}

// The indexes in shown_ belong to the old items, so both are exchanged within one reset. The
// filter and the order stay in force for the new items.
void MarkupListModel::SetItems(std::vector<tarmelin::MarkupCount> items) {
  beginResetModel();
  items_ = std::move(items);
  Recompute();
  endResetModel();
}

void MarkupListModel::Redisplay() {
  const int rows = rowCount();
  // An empty list has no first or last row to name in the signal, so nothing is sent.
  if (rows > 0) emit dataChanged(index(0), index(rows - 1), {Qt::DisplayRole, Qt::ToolTipRole});
}

void MarkupListModel::Show(std::string pattern, bool byCount, bool nothing) {
  // Put in upper case before the comparison, so going from "font" to "FONT" counts as no change.
  // The early return then avoids a reset, which would drop the selection.
  tarmelin::UpperCaseInPlace(pattern);
  if (pattern == filter_ && byCount == byCount_ && nothing == nothing_) return;
  beginResetModel();
  filter_ = std::move(pattern);
  byCount_ = byCount;
  nothing_ = nothing;
  Recompute();
  endResetModel();
}

// To be called only between beginResetModel and endResetModel, since it changes the rows without
// telling the view.
void MarkupListModel::Recompute() {
  shown_.clear();
  if (nothing_) return;
  // The values keep their case; the filter finds a-z in either case, as
  // FilterMatches does in the classic list.
  std::string upper;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // The copy alone is put in upper case; the item keeps its bytes for display and for the steps.
    // One string serves the whole loop, so its memory is used again.
    upper = items_[i].text;
    tarmelin::UpperCaseInPlace(upper);
    if (FilterMatches(filter_, upper)) shown_.push_back(i);
  }
  // The stable sort leaves entries of equal count in the items' order: counts 2, 5, 2 give the
  // indexes 1, 0, 2.
  if (byCount_)
    std::stable_sort(shown_.begin(), shown_.end(), [this](std::size_t a, std::size_t b) {
      return items_[a].count > items_[b].count;
    });
}

// ---------------------------------------------------------------------------

ChangesQuestion::ChangesQuestion(QWidget* parent, const QString& title, const QString& diff)
    : QDialog(parent) {
  setObjectName(QStringLiteral("changesQuestion"));
  setWindowTitle(title);
  resize(700, 500);

  Text = MakeDiffText(this, diff);

  ApplyButton =
      new QPushButton(QCoreApplication::translate("tarmelin::ui::MarkupLists", "Применить"), this);
  ApplyButton->setObjectName(QStringLiteral("applyButton"));
  CancelButton =
      new QPushButton(QCoreApplication::translate("tarmelin::ui::MarkupLists", "Отмена"), this);
  CancelButton->setObjectName(QStringLiteral("cancelButton"));
  // The buttons only set the dialog's result, which AskToApply reads from exec; nothing is applied
  // here.
  connect(ApplyButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Enter looks at the change once more rather than making it.
  CancelButton->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ApplyButton);
  buttons->addWidget(CancelButton);
  auto* root = new QVBoxLayout(this);
  root->addWidget(Text, 1);
  root->addLayout(buttons);
  // With the focus in the text the keys scroll the changes at once. It also keeps the focus off
  // Apply, which as an auto-default button would take Enter while focused.
  Text->setFocus();
}

bool AskToApply(QWidget* parent, const QString& title, const tarmelin::Document& before,
                const tarmelin::Document& after, const QString& name, Encoding encoding) {
  // With no difference there is nothing to ask. The caller gets the same false as for a refusal,
  // and the user has already been told why.
  if (before == after) {
    MessageService::Show(parent, MessageService::Kind::Information,
                         QCoreApplication::translate("tarmelin::ui::MarkupLists",
                                                     "Страница не изменится: в ней нечего убирать"),
                         QMessageBox::Ok);
    return false;
  }
  const QString diff = DiffToText(
      before, after, name,
      name + QCoreApplication::translate("tarmelin::ui::MarkupLists", " (после команды)"),
      encoding);
  ChangesQuestion question(parent, title, diff);
  // Closing the window or pressing Esc rejects the dialog too, so only the Apply button gives
  // true.
  return question.exec() == QDialog::Accepted;
}

OfficeRecipe LoadOfficeRecipe() {
  // An installed copy may have been adjusted for the site: it comes first.
  const QString dir = QCoreApplication::applicationDirPath();
  // Tried in this order: beside the program, in the share folder next to the program's own, and
  // last the copy built in as a resource.
  const QString candidates[] = {
      dir + QStringLiteral("/office.recipe"),
      dir + QStringLiteral("/../share/tarmelin/office.recipe"),
      QStringLiteral(":/recipes/office.recipe"),
  };
  for (const QString& name : candidates) {
    QFile file(name);
    // A directory of that name or a file that cannot be opened is passed over and the next place
    // is tried.
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) continue;
    // The name is returned in the local file name encoding, and the caller decodes it to show it.
    // An empty file still counts as found, as its name is set.
    return {file.readAll().toStdString(), QFile::encodeName(name).toStdString()};
  }
  return {};
}

}  // namespace tarmelin::ui
