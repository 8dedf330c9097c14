// What the window tests share: one application object for the whole test
// program with every seam in test mode (no real box, dialog or browser ever
// shows), acting on a modal window once it is shown, and finding controls.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "ui/Application.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"

/// Failure messages show a QString as its text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QColor& c, std::ostream* os) {
  *os << (c.isValid() ? c.name().toStdString() : std::string("(no colour)"));
}

namespace tarmelin::testing {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tarmelin_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<tarmelin::ui::Application>(argc, argv);
    tarmelin::ui::MessageService::setTestMode(true);
    tarmelin::ui::FileDialogService::setTestMode(true);
    tarmelin::ui::ShellService::setTestMode(true);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<tarmelin::ui::Application> app_;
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

}  // namespace tarmelin::testing
