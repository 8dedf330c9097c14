#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QString>
#include <memory>
#include <utility>

#include "ui/DiffView.h"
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
  services.viewText = [encoding](QWidget* owner, const tarmelin::Document& lines) {
    return TextViewer::View(owner, encoding, lines);
  };
  services.preview = std::move(preview);
  // Freed as soon as the modal show returns, also when an error passes.
  auto dialog =
      std::make_unique<ReplaceDialog>(parent, doc, mainTags, encoding, std::move(services));
  dialog->exec();
  std::optional<ReplaceDialog::Result> result = dialog->takeResult();
  if (!result) return std::nullopt;
  return Replaced{std::move(result->lines), std::move(result->steps)};
}

void ShowChanges(QWidget* parent, const tarmelin::Document& before, const tarmelin::Document& after,
                 const QString& oldName, const QString& newName, Encoding encoding) {
  QString text = DiffToText(before, after, oldName, newName, encoding);
  if (text.isEmpty())
    text = QCoreApplication::translate("tarmelin::ui::MainWindow", "Изменений нет");
  DiffView view(parent, text);
  view.exec();
}

}  // namespace tarmelin::ui
