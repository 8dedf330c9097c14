// The application object and its default error handler.
//
// An error that escapes a window handler is shown in an error box titled
// with the program's name, and the program goes on. Handlers are connected
// through Guarded(), so the error is caught at the edge of the handler,
// before it could unwind through Qt's own code.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <utility>

class QWidget;

namespace tarmelin::ui {

/// The title of the program's boxes from its file name: the folder dropped,
/// cut at the first dot, the first character upper case and the rest lower
/// case: "/usr/bin/tarmelin" gives "Tarmelin", "TARMELIN.BIN" gives "Tarmelin".
QString ApplicationTitle(const QString& programFile);

/// The title for this process (from the running program's file name).
QString ApplicationTitle();

/// The message as the error box shows it: a "." is appended when the last
/// character sorts after "." ("No space left on device" gets one, "(x)" not).
QString WithPeriod(const QString& message);

/// The default handler: shows the error's message in an error box (one OK
/// button) titled with ApplicationTitle().
void ShowException(const std::exception& error, QWidget* parent = nullptr);
void ShowUnknownException(QWidget* parent = nullptr);

/// Runs `fn`; an exception escaping it goes to the default handler. True
/// when `fn` ran to its end.
template <typename Fn>
bool RunGuarded(Fn&& fn, QWidget* parent = nullptr) {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (const std::exception& e) {
    ShowException(e, parent);
  } catch (...) {
    ShowUnknownException(parent);
  }
  return false;
}

/// Wraps a handler for `connect`: connect(analyseButton_, &QPushButton::clicked, this,
/// Guarded([this] { analyse(); }));
template <typename Fn>
auto Guarded(Fn fn) {
  return [fn = std::move(fn)]() mutable { RunGuarded(fn); };
}

/// The application object: also routes an error escaping any event handler
/// to the default handler.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tarmelin::ui
