// What the main window's tests share: the application object with its seams
// in test mode, a fresh window in its own working folder, pages on disk, the
// controls found by their role, and acting on a modal window once it is shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/files/files_testing.h"
#include "core/page/document.h"
#include "core/session/session.h"
#include "support/files.h"
#include "support/qt.h"
#include "ui/Application.h"
#include "ui/FileDialogService.h"
#include "ui/MainWindow.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"

namespace mainwindowtest {

using tarmelin::Document;
using tarmelin::ui::MainWindow;
using tarmelin::ui::MessageService;
using tarmelin::ui::TagListModel;

using tarmelin::testing::Child;
using tarmelin::testing::WhenShown;

using tarmelin::testing::Exists;
using tarmelin::testing::ReadBytes;
using tarmelin::testing::WriteBytes;

/// The seven command buttons in the order Enabled() spells them, with the
/// letter each stands for.
inline constexpr std::pair<const char*, char> kCommands[] = {
    {"analyseButton", 'A'},  {"deleteButton", 'D'},  {"saveButton", 'S'},
    {"viewTextButton", 'V'}, {"replaceButton", 'R'}, {"emptyPairsButton", 'E'},
    {"previewButton", 'P'},
};

/// The question before unsaved changes are left: closing, a new analysis, a
/// picked or dropped page.
inline const QString kLeaveQuestion =
    QStringLiteral("Документ изменён, изменения не сохранены.\nСохранить изменения?");

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = QDir::currentPath();
    Fresh();
  }

  void TearDown() override {
    window_.reset();
    QDir::setCurrent(oldCwd_);
    ClearSeams();
    tarmelin::testing::SetWriteFunction(nullptr);
  }

  static void ClearSeams() {
    MessageService::clear();
    tarmelin::ui::FileDialogService::clear();
    tarmelin::ui::ShellService::clear();
  }

  // A new window in a new, empty working folder.
  void Fresh() {
    window_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    // The window takes the current folder as its working folder.
    ASSERT_TRUE(QDir::setCurrent(dir_->path()));
    ClearSeams();
    window_ = std::make_unique<MainWindow>();
  }

  // The classic reading from now on: a line ends at CR, a lone LF is a byte.
  void ReadByCr() {
    auto* box = Get<QComboBox>("lineEndsBox");
    box->setCurrentIndex(box->findData(static_cast<int>(tarmelin::LineEnds::Cr)));
  }

  template <typename W>
  W* Get(const char* name) {
    return Child<W>(*window_, name);
  }
  QPushButton* Button(const char* name) { return Get<QPushButton>(name); }
  QLineEdit* FileName() { return Get<QLineEdit>("fileNameEdit"); }
  QListView* List() { return Get<QListView>("tagList"); }
  QString Text(const char* label) { return Get<QLabel>(label)->text(); }
  QString Tags() { return Text("tagCountLabel"); }
  QString Lines() { return Text("lineCountLabel"); }
  const Document& Doc() const { return window_->session().Doc(); }

  // Which command buttons are enabled: "ADSVREP" in the order of kCommands,
  // with "-" for a disabled one.
  std::string Enabled() {
    std::string s;
    for (const auto& [name, letter] : kCommands) s += Button(name)->isEnabled() ? letter : '-';
    return s;
  }

  std::string Path(const std::string& name) const {
    return dir_->path().toStdString() + "/" + name;
  }

  std::string Page(const std::string& bytes, const std::string& name = "page.htm") {
    const std::string path = Path(name);
    WriteBytes(path, bytes);
    return path;
  }

  // Types the name and runs the analysis; the completion box is recorded.
  void Analyse(const std::string& path) {
    FileName()->setText(QString::fromLocal8Bit(path.c_str()));
    Button("analyseButton")->click();
  }

  // The entries the list shows, as bytes, in the shown order.
  std::vector<std::string> Shown() {
    std::vector<std::string> items;
    auto* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      items.push_back(
          model->index(row, 0).data(TagListModel::BytesRole).toByteArray().toStdString());
    return items;
  }

  // The shown entries that are selected, in the shown order.
  std::vector<std::string> SelectedShown() {
    std::vector<std::string> items;
    auto* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      if (List()->selectionModel()->isSelected(index))
        items.push_back(index.data(TagListModel::BytesRole).toByteArray().toStdString());
    }
    return items;
  }

  void Select(const std::vector<std::string>& items) {
    auto* model = List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      const QModelIndex index = model->index(row, 0);
      const std::string item = index.data(TagListModel::BytesRole).toByteArray().toStdString();
      if (std::find(items.begin(), items.end(), item) != items.end())
        List()->selectionModel()->select(index, QItemSelectionModel::Select);
    }
  }

  // Selects the entries and deletes them, as the user does with the button.
  void Delete(const std::vector<std::string>& items) {
    Select(items);
    Button("deleteButton")->click();
  }

  const std::vector<MessageService::Shown>& Boxes() { return MessageService::shown(); }

  // The texts of the boxes shown since the last clear.
  std::vector<QString> BoxTexts() {
    std::vector<QString> texts;
    for (const auto& box : Boxes()) texts.push_back(box.text);
    return texts;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString oldCwd_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace mainwindowtest
