#include "ui/Widgets.h"

#include <QPalette>
#include <QSizePolicy>
#include <limits>

namespace tarmelin::ui {

QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shadow shadow) {
  auto* frame = Named(new QFrame(parent), name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(shadow);
  return frame;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = Named(new QPushButton(caption, parent), name);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = Named(new QLineEdit(parent), name);
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

void SetReadOnlyLook(QLineEdit* edit, bool readOnly) {
  edit->setReadOnly(readOnly);
  if (readOnly) {
    QPalette look = edit->palette();
    look.setColor(QPalette::Base, look.color(QPalette::Window));
    edit->setPalette(look);
  } else {
    // Back to the palette it inherits.
    edit->setPalette(QPalette());
  }
}

QProgressBar* MakeGauge(QWidget* parent, const char* name, Qt::Orientation orientation) {
  auto* gauge = Named(new QProgressBar(parent), name);
  gauge->setOrientation(orientation);
  gauge->setRange(0, 100);
  gauge->setValue(0);
  gauge->setTextVisible(false);
  QPalette navy = gauge->palette();
  navy.setColor(QPalette::Highlight, QColor(0, 0, 128));
  gauge->setPalette(navy);
  // Keep its place while hidden: a pass shows it and paints it at once,
  // without waiting for the layout, and the controls around do not jump.
  QSizePolicy keep = gauge->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  gauge->setSizePolicy(keep);
  gauge->hide();
  return gauge;
}

}  // namespace tarmelin::ui
