// What the main window's tool tests share: the application object with its
// seams in test mode, a fresh window in its own working folder, pages on
// disk, and acting on a modal window once it is shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/qt.h"
#include "ui/Application.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"
#include "ui/TagListModel.h"
#include "ui/Unit1.h"

namespace unit1test {

using tarmelin::Document;
using tarmelin::ui::MessageService;
using tarmelin::ui::TagListModel;
using tarmelin::ui::TForm1;

using tarmelin::testing::Child;
using tarmelin::testing::WhenShown;

using tarmelin::testing::Exists;
using tarmelin::testing::ReadBytes;
using tarmelin::testing::WriteBytes;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = QDir::currentPath();
    Fresh();
  }

  void TearDown() override {
    form_.reset();
    QDir::setCurrent(oldCwd_);
    ClearSeams();
  }

  static void ClearSeams() {
    MessageService::clear();
    tarmelin::ui::FileDialogService::clear();
    tarmelin::ui::ShellService::clear();
  }

  // A new window in a new, empty working folder.
  void Fresh() {
    form_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    // The window takes the current folder as its working folder.
    ASSERT_TRUE(QDir::setCurrent(dir_->path()));
    ClearSeams();
    form_ = std::make_unique<TForm1>();
  }

  template <typename W>
  W* Get(const char* name) {
    return Child<W>(*form_, name);
  }
  QPushButton* Button(int n) {
    return Get<QPushButton>(QStringLiteral("Button%1").arg(n).toLatin1().constData());
  }
  QLineEdit* FileName() { return Get<QLineEdit>("EFileName"); }
  QListView* List() { return Get<QListView>("ListBox1"); }
  QString Text(const char* label) { return Get<QLabel>(label)->text(); }

  // Which of Button1..Button7 are enabled, as a string "1234567" with "-"
  // for a disabled one.
  std::string Enabled() {
    std::string s;
    for (int n = 1; n <= 7; ++n) s += Button(n)->isEnabled() ? char('0' + n) : '-';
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
    FileName()->setText(QString::fromStdString(path));
    Button(1)->click();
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

  const std::vector<MessageService::Shown>& Boxes() { return MessageService::shown(); }

  std::unique_ptr<QTemporaryDir> dir_;
  QString oldCwd_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace unit1test
