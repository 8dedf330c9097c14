/*
 * Shows a modal message box and returns the chosen button, or, in a test, records the box and
 * answers it without opening a window. One state shared by the whole process holds the queued
 * answers, the record and the test flag. Show() looks at that state first and builds a real box
 * only when it asks for none.
 */
#include "ui/MessageService.h"

#include <deque>

namespace tarmelin::ui {

namespace {

struct State {
  std::deque<QMessageBox::StandardButton> answers;
  std::vector<MessageService::Shown> shown;
  bool testMode = false;
};

// Built on first use, so a call made while other static objects are still being set up finds it
// ready.
State& state() {
  static State s;
  return s;
}

QMessageBox::Icon IconOf(MessageService::Kind kind) {
  switch (kind) {
    case MessageService::Kind::Information:
      return QMessageBox::Information;
    case MessageService::Kind::Error:
      return QMessageBox::Critical;
    case MessageService::Kind::Confirm:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// The button a box answers with when nobody is there to press one.
QMessageBox::StandardButton FallbackAnswer(QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  if (defaultButton != QMessageBox::NoButton) return defaultButton;
  // Goes through the flags from the lowest bit up, so the order of the enum decides: Yes | No
  // gives Yes, 0x4000 against 0x10000.
  for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
    if (buttons.testFlag(static_cast<QMessageBox::StandardButton>(bit)))
      return static_cast<QMessageBox::StandardButton>(bit);
  }
  return QMessageBox::NoButton;
}

}  // namespace

QString MessageService::TitleOf(Kind kind) {
  switch (kind) {
    case Kind::Information:
      return QStringLiteral("Information");
    case Kind::Error:
      return QStringLiteral("Error");
    case Kind::Confirm:
      return QStringLiteral("Confirm");
  }
  return {};
}

QMessageBox::StandardButton MessageService::Show(QWidget* parent, Kind kind, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton,
                                                 const QString& title) {
  State& s = state();
  const QString shownTitle = title.isEmpty() ? TitleOf(kind) : title;
  // A queued answer is enough to keep the window away even with test mode off; once the queue is
  // used up, the next box is real again.
  if (!s.answers.empty() || s.testMode) {
    QMessageBox::StandardButton answer = FallbackAnswer(buttons, defaultButton);
    if (!s.answers.empty()) {
      answer = s.answers.front();
      s.answers.pop_front();
    }
    s.shown.push_back({kind, shownTitle, text, buttons, answer});
    return answer;
  }

  QMessageBox box(IconOf(kind), shownTitle, text, buttons, parent);
  // Tag texts such as "<B>" must show as they are, never as markup.
  box.setTextFormat(Qt::PlainText);
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  box.exec();
  if (QAbstractButton* clicked = box.clickedButton()) return box.standardButton(clicked);
  return box.standardButton(box.escapeButton());
}

void MessageService::setNextAnswer(QMessageBox::StandardButton answer) {
  state().answers.push_back(answer);
}

void MessageService::setTestMode(bool on) { state().testMode = on; }

const std::vector<MessageService::Shown>& MessageService::shown() { return state().shown; }

// Test mode is kept through a clear, so a test that turned it on has to turn it off itself.
void MessageService::clear() {
  state().answers.clear();
  state().shown.clear();
}

}  // namespace tarmelin::ui
