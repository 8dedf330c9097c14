// What the viewer's and the replacement dialog's tests share: the
// application object, seams in test mode, a main window holding a page, and
// acting on a modal window once it is shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/page/document.h"
#include "support/files.h"
#include "support/qt.h"
#include "ui/FileDialogService.h"
#include "ui/MainWindow.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"

namespace dialogtest {

using tarmelin::Document;
using tarmelin::ui::MainWindow;
using tarmelin::ui::MessageService;

using tarmelin::testing::Child;
using tarmelin::testing::WhenShown;

/// A main window in a folder of its own that has analysed a page holding
/// `doc` (lines the analysis keeps as they are: none blank, no CR, no 0x1A).
class PageWindow {
 public:
  explicit PageWindow(const Document& doc) {
    EXPECT_TRUE(dir_.isValid());
    const QString oldCwd = QDir::currentPath();
    // The window takes the current folder as its working folder.
    EXPECT_TRUE(QDir::setCurrent(dir_.path()));
    window_ = std::make_unique<MainWindow>();
    QDir::setCurrent(oldCwd);
    path_ = dir_.path().toStdString() + "/page.htm";
    tarmelin::testing::WriteBytes(path_, tarmelin::SerializeDocument(doc, tarmelin::LineEnds::Cr));
    window_->setFileName(QString::fromStdString(path_));
    window_->analyse();
    EXPECT_TRUE(window_->session().Doc() == doc) << "the page does not hold the lines as given";
    MessageService::clear();
  }

  MainWindow& window() { return *window_; }
  MainWindow* operator->() { return window_.get(); }
  const Document& doc() const { return window_->session().Doc(); }
  const std::string& path() const { return path_; }
  std::string folder() const { return dir_.path().toStdString(); }

  QPushButton* button(const char* name) { return Child<QPushButton>(*window_, name); }
  QString label(const char* name) { return Child<QLabel>(*window_, name)->text(); }

 private:
  QTemporaryDir dir_;
  std::string path_;
  std::unique_ptr<MainWindow> window_;
};

/// The texts of the message boxes shown since the last clear.
inline std::vector<QString> ShownTexts() {
  std::vector<QString> texts;
  for (const auto& shown : MessageService::shown()) texts.push_back(shown.text);
  return texts;
}

}  // namespace dialogtest
