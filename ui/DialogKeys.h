// The keys of the viewer and the replacement dialog: neither has a default or
// a cancel button, so Esc leaves nothing and Enter presses only the button
// that has the focus.
#pragma once

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace tarmelin::ui {

/// True when the key was Esc or Enter and has been dealt with; the caller
/// passes every other key on.
inline bool HandleDialogKey(QWidget& dialog, QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Escape:
      event.accept();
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
