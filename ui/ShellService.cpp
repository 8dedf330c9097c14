#include "ui/ShellService.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace tarmelin::ui {

namespace {

struct State {
  std::vector<std::string> requests;
  bool testMode = false;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void ShellService::Open(QWidget* /*owner*/, const std::string& path) {
  State& s = state();
  if (s.testMode) {
    s.requests.push_back(path);
    return;
  }
  // The desktop hands the file on and returns; whether a program took it is
  // not our business.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

void ShellService::setTestMode(bool on) { state().testMode = on; }

const std::vector<std::string>& ShellService::requests() { return state().requests; }

void ShellService::clear() { state().requests.clear(); }

}  // namespace tarmelin::ui
