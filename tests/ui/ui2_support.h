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
#include "support/qt.h"
#include "ui/FileDialogService.h"
#include "ui/MessageService.h"
#include "ui/ShellService.h"
#include "ui/Unit1.h"

namespace ui2test {

using tarmelin::Document;
using tarmelin::ui::MessageService;

using tarmelin::testing::Child;
using tarmelin::testing::WhenShown;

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
