/*
 * Shows a recipe as a list of checked rows and gives back the text the user accepted. The
 * constructor cuts the text into rows and hangs comment lines on the row below them; accept()
 * joins the checked rows again, encodes them and parses the result. Only a text that passes these
 * checks is stored and closes the dialog, while a failed one shows its reason under the list and
 * leaves the rows as they are.
 */
#include "ui/RecipeDialog.h"

#include <QByteArray>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/steps/recipe.h"
#include "ui/Dialogs.h"

namespace tarmelin::ui {

namespace {

// The comment lines that stand above a line go with it: kept, dropped or
// left as they are together.
constexpr int kCommentRole = Qt::UserRole + 1;

}  // namespace

RecipeDialog::RecipeDialog(QWidget* parent, const std::string& recipeText, Encoding encoding)
    : QDialog(parent),
      encoding_(encoding),
      lineList_(new QListWidget(this)),
      problemLabel_(new QLabel(this)),
      saveButton_(new QPushButton(tr("Сохранить…"), this)),
      cancelButton_(new QPushButton(tr("Отмена"), this)) {
  setObjectName(QStringLiteral("recipeDialog"));
  setWindowTitle(tr("Сохранить шаги как рецепт"));
  lineList_->setObjectName(QStringLiteral("recipeLines"));
  problemLabel_->setObjectName(QStringLiteral("problemLabel"));
  saveButton_->setObjectName(QStringLiteral("saveButton"));
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));

  auto* intro = new QLabel(
      tr("Так шаги будут записаны в рецепт, по строке на шаг. Снимите отметку со строки, "
         "чтобы её не было в рецепте; двойной щелчок или F2 — правка шаблона."),
      this);
  intro->setWordWrap(true);
  intro->setBuddy(lineList_);
  lineList_->setAccessibleName(tr("Строки рецепта"));
  lineList_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  QString comment;
  std::size_t from = 0;
  while (from < recipeText.size()) {
    std::size_t end = recipeText.find('\n', from);
    // The last line may end without a break; from then goes one past the size and ends the loop. A
    // final break opens no empty row: "a\nb\n" gives the rows "a" and "b".
    if (end == std::string::npos) end = recipeText.size();
    const std::string_view line(recipeText.data() + from, end - from);
    from = end + 1;
    if (line.starts_with('#')) {
      comment += DecodeBytes(line, encoding_) + QLatin1Char('\n');
      continue;
    }
    auto* item = new QListWidgetItem(DecodeBytes(line, encoding_), lineList_);
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    if (!comment.isEmpty()) {
      item->setData(kCommentRole, comment);
      item->setToolTip(comment.trimmed());
      comment.clear();
    }
  }
  if (lineList_->count() > 0) lineList_->setCurrentRow(0);
  problemLabel_->setWordWrap(true);
  QFont bold = problemLabel_->font();
  bold.setBold(true);
  problemLabel_->setFont(bold);
  problemLabel_->hide();

  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, &RecipeDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &RecipeDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(saveButton_);
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(lineList_, 1);
  layout->addWidget(problemLabel_);
  layout->addLayout(buttons);
  resize(560, 360);
}

void RecipeDialog::accept() {
  std::string text;
  int kept = 0;
  for (int row = 0; row < lineList_->count(); ++row) {
    const QListWidgetItem* item = lineList_->item(row);
    if (item->checkState() != Qt::Checked) continue;
    ++kept;
    // The stored comment already ends in a line break, so putting it before the row's text
    // restores both lines: "# a\n" and "b" make "# a\nb".
    const QString line = item->data(kCommentRole).toString() + item->text();
    const Encoded bytes = EncodeText(line, encoding_);
    // The character that does not fit may stand in the row's comment too, as both are encoded
    // together. The number shown counts unchecked rows as well, so it matches the place in the
    // list.
    if (!bytes.ok()) {
      problemLabel_->setText(tr("Строку %1 нельзя записать в кодировке страницы").arg(row + 1));
      problemLabel_->show();
      lineList_->setCurrentRow(row);
      return;
    }
    text += bytes.bytes + '\n';
  }
  if (kept == 0) {
    problemLabel_->setText(tr("Не отмечено ни одной строки: рецепт был бы пуст"));
    problemLabel_->show();
    return;
  }
  // What is written must read back: an edit that breaks a step is shown here,
  // not found later by the companion.
  try {
    // Called only for the exception it may throw: the parsed value is dropped, and the joined
    // bytes are what gets stored.
    ParseRecipe(text, tr("рецепт").toStdString());
  } catch (const RecipeError& e) {
    problemLabel_->setText(tr("Рецепт не читается: %1").arg(QString::fromUtf8(e.what())));
    problemLabel_->show();
    return;
  }
  // Set at this one place, so after a cancel recipeText() is still empty.
  text_ = std::move(text);
  QDialog::accept();
}

std::optional<std::string> EditRecipe(QWidget* parent, const std::string& recipeText,
                                      Encoding encoding) {
  RecipeDialog dialog(parent, recipeText, encoding);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Copied into the return value, as the dialog and its text end with this function.
  return dialog.recipeText();
}

}  // namespace tarmelin::ui
