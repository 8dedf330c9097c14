// "Сохранить шаги как рецепт…": the recipe's lines as they will be written,
// each to keep, drop or edit before the file is chosen.
#pragma once

#include <QDialog>
#include <string>

#include "ui/TextCodec.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace tarmelin::ui {

class RecipeDialog : public QDialog {
  Q_OBJECT

 public:
  /// Shows the lines of `recipeText` (a recipe as RecipeText writes it), its
  /// bytes shown in `encoding`; a comment line goes with the line below it.
  RecipeDialog(QWidget* parent, const std::string& recipeText, Encoding encoding);

  /// The recipe as the user accepted it: the lines left checked, as edited.
  const std::string& recipeText() const noexcept { return text_; }

 protected:
  /// Keeps the dialog open while a line does not read as a step.
  void accept() override;

 private:
  Encoding encoding_;
  std::string text_;
  QListWidget* lineList_;
  QLabel* problemLabel_;
  QPushButton* saveButton_;
  QPushButton* cancelButton_;
};

}  // namespace tarmelin::ui
