/*
 * Turns an exception that escapes an event handler into an error box and lets the program carry
 * on. Both public handlers turn their error into text and meet in ShowError, which finds an owner
 * window, completes the sentence and takes the box title from the executable's name.
 */
#include "ui/Application.h"

#include <QFileInfo>
#include <QWidget>

#include "ui/MessageService.h"

namespace tarmelin::ui {

QString ApplicationTitle(const QString& programFile) {
  QString name = QFileInfo(programFile).fileName();
  // The first dot counts, not the last, so "tool.bin.old" gives "tool". A name that starts with a
  // dot is cut to nothing and returned empty below.
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character stays as it is; the rest goes to lower case.
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() {
  // Qt can tell the program's path only while the application object exists.
  if (QCoreApplication::instance() == nullptr) return {};
  return ApplicationTitle(QCoreApplication::applicationFilePath());
}

QString WithPeriod(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

namespace {

void ShowError(const QString& message, QWidget* parent) {
  // A modal window that was open when the handler failed stays open and owns
  // the box.
  if (parent == nullptr) parent = QApplication::activeModalWidget();
  if (parent == nullptr) parent = QApplication::activeWindow();
  MessageService::Show(parent, MessageService::Kind::Error, WithPeriod(message), QMessageBox::Ok,
                       QMessageBox::Ok, ApplicationTitle());
}

}  // namespace

void ShowException(const std::exception& error, QWidget* parent) {
  ShowError(QString::fromLocal8Bit(error.what()), parent);
}

void ShowUnknownException(QWidget* parent) {
  ShowError(QCoreApplication::translate("tarmelin::ui::Application", "Неизвестная ошибка"), parent);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowUnknownException();
  }
  // Reached only after an error was shown; the event is reported as not handled.
  return false;
}

}  // namespace tarmelin::ui
