/*
 * Opens the secondary windows modally and turns what each leaves behind into plain values for the
 * caller. Each dialog lives only for its call, so results are moved out before it is destroyed.
 * CleanFolder chains several questions, and a cancel at any of them returns before the cleaning
 * dialog is built.
 */
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "core/steps/recipe.h"
#include "ui/DiffView.h"
#include "ui/FileDialogService.h"
#include "ui/FolderCleanDialog.h"
#include "ui/MessageService.h"
#include "ui/ReplaceDialog.h"
#include "ui/TextViewer.h"

namespace tarmelin::ui {

std::optional<tarmelin::Document> ViewText(QWidget* parent, Encoding encoding,
                                           const tarmelin::Document& doc,
                                           std::string_view findTag) {
  return TextViewer::View(parent, encoding, doc, findTag);
}

std::optional<Replaced> ReplaceInDialog(
    QWidget* parent, const tarmelin::Document& doc, const tarmelin::TagInventory& mainTags,
    Encoding encoding, std::function<void(QWidget*, const tarmelin::Document&)> preview) {
  ReplaceDialog::Services services;
  // The encoding is captured by value because the dialog keeps this function and calls it later,
  // with its own window as the owner.
  services.viewText = [encoding](QWidget* owner, const tarmelin::Document& lines) {
    return TextViewer::View(owner, encoding, lines);
  };
  services.preview = std::move(preview);
  // Freed as soon as the modal show returns, also when an error passes.
  auto dialog =
      std::make_unique<ReplaceDialog>(parent, doc, mainTags, encoding, std::move(services));
  dialog->exec();
  std::optional<ReplaceDialog::Result> result = dialog->takeResult();
  // No result means the user did not keep the work, so the caller's document stays as it was.
  if (!result) return std::nullopt;
  return Replaced{std::move(result->lines), std::move(result->steps)};
}

void ShowChanges(QWidget* parent, const tarmelin::Document& before, const tarmelin::Document& after,
                 const QString& oldName, const QString& newName, Encoding encoding,
                 std::optional<Encoding> beforeEncoding) {
  // Without a separate encoding for the old side, both sides are decoded with the document's. A
  // page read in one encoding and about to be saved in another needs both, or its removed lines
  // would be shown with the wrong letters.
  QString text =
      DiffToText(before, after, oldName, newName, beforeEncoding.value_or(encoding), encoding);
  // DiffToText gives an empty string only when there are no hunks, since otherwise it writes at
  // least the two name lines.
  if (text.isEmpty())
    text = QCoreApplication::translate("tarmelin::ui::MainWindow", "Изменений нет");
  DiffView view(parent, text);
  view.exec();
}

void CleanFolder(QWidget* parent, tarmelin::LineEnds ends, const QString& startFolder) {
  FileDialogService recipeDialog(QCoreApplication::translate("tarmelin::ui::FolderCleanDialog",
                                                             "Рецепты|*.recipe;*.txt|Все файлы|*"));
  recipeDialog.Directory = startFolder;
  if (!recipeDialog.Execute(parent)) return;
  const QString recipeName = recipeDialog.FileName;
  tarmelin::Recipe recipe;
  try {
    // The recipe is read before the folder is asked for, so an unusable one stops here without
    // further questions. Only RecipeError is handled; other exceptions pass to the caller.
    recipe = tarmelin::ReadRecipe(QFile::encodeName(recipeName).toStdString());
  } catch (const tarmelin::RecipeError& e) {
    MessageService::Show(parent, MessageService::Kind::Error, QString::fromLocal8Bit(e.what()),
                         QMessageBox::Ok, QMessageBox::Ok);
    return;
  }

  // With no start folder given, the folder question opens where the recipe was found.
  const QString folderStart =
      startFolder.isEmpty() ? QFileInfo(recipeName).absolutePath() : startFolder;
  const std::optional<QString> folder = FileDialogService::PickFolder(
      parent, QCoreApplication::translate("tarmelin::ui::FolderCleanDialog", "Папка со страницами"),
      folderStart);
  if (!folder) return;

  FolderCleanSetup setup(parent, recipeName, *folder, FolderCleanSetup::DefaultPattern());
  if (setup.exec() != QDialog::Accepted) return;

  FolderCleanDialog dialog(parent, std::move(recipe), ends, *folder, setup.pattern(), recipeName);
  dialog.exec();
}

}  // namespace tarmelin::ui
