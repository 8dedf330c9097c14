#include "ui/ShellService.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace tarmelin::ui {

namespace {

struct State {
  std::vector<std::string> requests;
  bool testMode = false;
  bool opens = true;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

bool ShellService::Open(QWidget* /*owner*/, const std::string& path) {
  State& s = state();
  if (s.testMode) {
    s.requests.push_back(path);
    return s.opens;
  }
  // The desktop hands the file on and returns; it says whether a program
  // took it.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

void ShellService::setTestMode(bool on) { state().testMode = on; }

void ShellService::setOpens(bool opens) { state().opens = opens; }

const std::vector<std::string>& ShellService::requests() { return state().requests; }

void ShellService::clear() {
  state().requests.clear();
  state().opens = true;
}

}  // namespace tarmelin::ui
