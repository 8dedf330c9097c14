// What the viewer's and the replacement dialog's tests share: the
// application object, seams in test mode, a main window holding a page, and
// acting on a modal window once it is shown.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>

#include "core/document.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"
#include "ui/Unit1.h"

namespace ui2test {

using tarmelin::Document;
using tarmelin::ui::MessageService;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui2_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    MessageService::setTestMode(true);
    tarmelin::ui::ShellService::setTestMode(true);
    tarmelin::ui::FileDialogService::setTestMode(true);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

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

/// A main window holding `doc`, its inventory built from it.
inline std::unique_ptr<tarmelin::ui::TForm1> MainWindow(Document doc) {
  auto form = std::make_unique<tarmelin::ui::TForm1>();
  form->DocLines = std::move(doc);
  form->RebuildInventory();
  return form;
}

/// The texts of the message boxes shown since the last clear.
inline std::vector<QString> ShownTexts() {
  std::vector<QString> texts;
  for (const auto& shown : MessageService::shown()) texts.push_back(shown.text);
  return texts;
}

}  // namespace ui2test
