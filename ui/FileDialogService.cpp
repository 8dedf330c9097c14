/*
 * Gets file and folder names from Qt's standard dialogs, or from queues filled in advance. One
 * process-wide state holds the queues and the recorded filters, so all FileDialogService objects
 * and static calls share them. A queued answer is used even outside test mode; once the queue is
 * empty, test mode answers with a cancel and normal mode shows the real dialog.
 */
#include "ui/FileDialogService.h"

#include <QFileDialog>
#include <QStringList>
#include <deque>

namespace tarmelin::ui {

namespace {

// Open and save dialogs draw on the same `answers` in the order they are asked; folder picks use
// `folders` and leave nothing in `requests`.
struct State {
  std::deque<QString> answers;
  std::deque<QString> folders;
  std::vector<QString> requests;
  bool testMode = false;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

// Even parts are names and odd parts their patterns. A last name without patterns keeps empty
// brackets: "Pages|*.htm; *.html|All" gives "Pages (*.htm *.html);;All ()".
QString QtFilterFromPairs(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    QStringList patterns;
    if (i + 1 < parts.size()) {
      for (const QString& p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString pattern = p.trimmed();
        if (!pattern.isEmpty()) patterns << pattern;
      }
    }
    // Both values go in with one arg() call, so a "%2" inside a name is not taken for a place
    // marker.
    filters << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}

bool FileDialogService::Execute(QWidget* parent) {
  State& s = state();
  const QString qtFilter = QtFilterFromPairs(Filter);
  QString chosen;
  if (!s.answers.empty() || s.testMode) {
    // Recorded before the check for an empty queue, so a dialog cancelled for want of an answer is
    // listed too; one really shown is not.
    s.requests.push_back(qtFilter);
    if (s.answers.empty()) return false;
    chosen = s.answers.front();
    s.answers.pop_front();
  } else {
    chosen = QFileDialog::getOpenFileName(parent, QString(), Directory, qtFilter);
  }
  // A cancel leaves `FileName` with the name confirmed before.
  if (chosen.isEmpty()) return false;
  FileName = chosen;
  return true;
}

QString FileDialogService::SaveFileName(QWidget* parent, const QString& caption,
                                        const QString& qtFilter, const QString& directory) {
  State& s = state();
  if (!s.answers.empty() || s.testMode) {
    s.requests.push_back(qtFilter);
    if (s.answers.empty()) return {};
    QString chosen = s.answers.front();
    s.answers.pop_front();
    return chosen;
  }
  return QFileDialog::getSaveFileName(parent, caption, directory, qtFilter);
}

void FileDialogService::setNextFileName(const QString& fileName) {
  state().answers.push_back(fileName);
}

void FileDialogService::setTestMode(bool on) { state().testMode = on; }

const std::vector<QString>& FileDialogService::requests() { return state().requests; }

// Test mode stays as it was set; setTestMode alone switches it.
void FileDialogService::clear() {
  state().answers.clear();
  state().requests.clear();
  state().folders.clear();
}

std::optional<QString> FileDialogService::PickFolder(QWidget* parent, const QString& caption,
                                                     const QString& start) {
  State& s = state();
  QString chosen;
  if (!s.folders.empty() || s.testMode) {
    if (s.folders.empty()) return std::nullopt;
    chosen = s.folders.front();
    s.folders.pop_front();
  } else {
    chosen = QFileDialog::getExistingDirectory(parent, caption, start);
  }
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void FileDialogService::setNextFolder(const QString& folder) { state().folders.push_back(folder); }

}  // namespace tarmelin::ui
