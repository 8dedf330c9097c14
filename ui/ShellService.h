// Opening a preview copy in the user's web browser.
//
// The browser is looked up the way the desktop does it, never through the
// handler of HTML files: that handler may be this very program, and a
// preview must show the page as a browser does.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tarmelin::ui {

class ShellService {
 public:
  /// Has the user's web browser open the file at `path` (local 8-bit name);
  /// does not wait for it. Gives the program started, or none when no
  /// browser was found or it did not start.
  static std::optional<QString> OpenInBrowser(QWidget* owner, const std::string& path);

  /// The command (program first) that opens `url` in the user's browser, as
  /// `env` finds it: $BROWSER, then the desktop's default for web links
  /// (mimeapps.list, as xdg-settings reads it), then x-www-browser and the
  /// usual browsers on PATH. The program `self` (this one) is never picked.
  /// Empty when there is none.
  static QStringList BrowserCommand(const QString& url, const QProcessEnvironment& env,
                                    const QString& self);

  /// Tests: nothing is opened; every request is recorded.
  static void setTestMode(bool on);
  /// Tests: what the requests answer from now on (true: a browser took it).
  static void setOpens(bool opens);

  /// Tests: the paths asked for since the last clear.
  static const std::vector<std::string>& requests();

  static void clear();
};

}  // namespace tarmelin::ui
