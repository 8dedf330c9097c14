// Small pieces every window builds with.
#pragma once

#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tarmelin::ui {

/// The widget, with its role as its objectName, so tests find it.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

/// A frame around a group of controls.
QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shadow shadow = QFrame::Raised);

/// A push button that Enter presses only while it has the focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption);

/// A line edit that never cuts a long tag.
QLineEdit* MakeEdit(QWidget* parent, const char* name);

/// Makes the edit read-only or not, and shows which: a read-only box takes
/// the window's colour instead of the colour of a box to type in.
void SetReadOnlyLook(QLineEdit* edit, bool readOnly);

/// The thin navy progress bar of a pass, hidden and keeping its place.
QProgressBar* MakeGauge(QWidget* parent, const char* name, Qt::Orientation orientation);

/// Set while the program, not the user, refills a list, so that handlers of
/// the user's clicks stay quiet and the view is told once, at the end.
class Refilling {
 public:
  explicit Refilling(bool& flag) : flag_(flag) { flag_ = true; }
  ~Refilling() { flag_ = false; }
  Refilling(const Refilling&) = delete;
  Refilling& operator=(const Refilling&) = delete;

 private:
  bool& flag_;
};

/// The keys of the viewer and the replacement dialog, which have neither a
/// default nor a cancel button: Enter presses only the button that has the
/// focus, and Esc runs `onEscape`. True when the key was dealt with; the
/// caller passes every other key on.
template <typename OnEscape>
bool HandleDialogKey(QWidget& dialog, QKeyEvent& event, OnEscape&& onEscape) {
  switch (event.key()) {
    case Qt::Key_Escape:
      event.accept();
      onEscape();
      return true;
    case Qt::Key_Enter:
    case Qt::Key_Return:
      if (auto* button = qobject_cast<QPushButton*>(dialog.focusWidget())) button->click();
      event.accept();
      return true;
    default:
      return false;
  }
}

}  // namespace tarmelin::ui
