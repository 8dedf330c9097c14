// The shell's "open" action: hands a file to the program the desktop
// associates with its type.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace tarmelin::ui {

class ShellService {
 public:
  /// Asks the desktop to open the file at `path` (local 8-bit name); does not
  /// wait for the program. False when no program took the file.
  static bool Open(QWidget* owner, const std::string& path);

  /// Tests: nothing is opened; every request is recorded.
  static void setTestMode(bool on);
  /// Tests: what the requests answer from now on (true: a program took it).
  static void setOpens(bool opens);

  /// Tests: the paths asked for since the last clear.
  static const std::vector<std::string>& requests();

  static void clear();
};

}  // namespace tarmelin::ui
