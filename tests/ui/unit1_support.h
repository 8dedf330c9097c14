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

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "unit1_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<tarmelin::ui::Application>(argc, argv);
    MessageService::setTestMode(true);
    tarmelin::ui::FileDialogService::setTestMode(true);
    tarmelin::ui::ShellService::setTestMode(true);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<tarmelin::ui::Application> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Runs `act` on the modal window of class W as soon as it is the active
/// modal window; call it before the call that shows the window.
template <typename W, typename Fn>
void WhenShown(Fn act, int polls = 100000) {
  QTimer::singleShot(0, [act = std::move(act), polls]() mutable {
    if (auto* w = dynamic_cast<W*>(QApplication::activeModalWidget()); w && w->isVisible()) {
      act(*w);
      return;
    }
    if (polls > 0)
      WhenShown<W>(std::move(act), polls - 1);
    else
      ADD_FAILURE() << "the window was never shown";
  });
}

/// The child of `w` of that object name; fails the test when missing.
template <typename T>
T* Child(const QWidget& w, const char* name) {
  T* child = w.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = QDir::currentPath();
    Fresh();
  }

  void TearDown() override {
    form_.reset();
    QDir::setCurrent(oldCwd_);
    MessageService::clear();
  }

  // A new window in a new, empty working folder.
  void Fresh() {
    form_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    ASSERT_TRUE(QDir::setCurrent(dir_->path()));
    MessageService::clear();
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
