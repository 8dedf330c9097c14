#include "ui/ShellService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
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

// The folders of a colon-separated list, or `fallback` when it is empty.
QStringList Folders(const QProcessEnvironment& env, const char* name, const QString& fallback) {
  QStringList folders = env.value(QString::fromLatin1(name)).split(u':', Qt::SkipEmptyParts);
  if (folders.isEmpty()) folders = fallback.split(u':', Qt::SkipEmptyParts);
  return folders;
}

QString Home(const QProcessEnvironment& env, const char* name, const char* belowHome) {
  const QString set = env.value(QString::fromLatin1(name));
  if (!set.isEmpty()) return set;
  return env.value(QStringLiteral("HOME")) + QLatin1Char('/') + QString::fromLatin1(belowHome);
}

// The program a command names, found on PATH when it has no folder; "" when
// it cannot be run.
QString Resolve(const QString& program, const QProcessEnvironment& env) {
  if (program.contains(u'/')) {
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
  }
  return QStandardPaths::findExecutable(program, Folders(env, "PATH", QString()));
}

// This program, under whatever name or link it is found.
bool IsSelf(const QString& resolved, const QString& self) {
  if (QFileInfo(resolved).fileName() == QLatin1String("tarmelin")) return true;
  const QString a = QFileInfo(resolved).canonicalFilePath();
  return !a.isEmpty() && a == QFileInfo(self).canonicalFilePath();
}

// An Exec line cut into its arguments: spaces part them, double quotes
// hold them together, and inside quotes a backslash keeps the next
// character.
QStringList SplitExec(const QString& exec) {
  QStringList args;
  QString arg;
  bool quoted = false;
  bool any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted && c == u'\\' && i + 1 < exec.size()) {
      arg += exec[++i];
    } else if (c == u'"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && c.isSpace()) {
      if (any || !arg.isEmpty()) args << arg;
      arg.clear();
      any = false;
    } else {
      arg += c;
    }
  }
  if (any || !arg.isEmpty()) args << arg;
  return args;
}

// The desktop entry's command for `url`: its field codes for a file or a
// link take the page, the others go.
QStringList ExecCommand(const QString& exec, const QString& url) {
  QStringList command;
  bool placed = false;
  for (const QString& arg : SplitExec(exec)) {
    if (arg == QLatin1String("%u") || arg == QLatin1String("%U") || arg == QLatin1String("%f") ||
        arg == QLatin1String("%F")) {
      command << (arg.endsWith(u'f', Qt::CaseInsensitive) ? QUrl(url).toLocalFile() : url);
      placed = true;
    } else if (arg.size() == 2 && arg[0] == u'%' && arg[1] != u'%') {
      continue;  // %i, %c, %k and the old ones
    } else {
      QString kept = arg;
      kept.replace(QLatin1String("%%"), QLatin1String("%"));
      command << kept;
    }
  }
  if (!command.isEmpty() && !placed) command << url;
  return command;
}

// The folders desktop entries and mimeapps.list files stand in, in the
// order they count.
QStringList ApplicationFolders(const QProcessEnvironment& env) {
  QStringList folders = {Home(env, "XDG_DATA_HOME", ".local/share") +
                         QStringLiteral("/applications")};
  for (const QString& data :
       Folders(env, "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
    folders << data + QStringLiteral("/applications");
  return folders;
}

QStringList MimeAppsLists(const QProcessEnvironment& env) {
  QStringList desktops;
  for (const QString& d :
       env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts))
    desktops << d.toLower() + QStringLiteral("-mimeapps.list");
  desktops << QStringLiteral("mimeapps.list");
  QStringList folders = {Home(env, "XDG_CONFIG_HOME", ".config")};
  folders << Folders(env, "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  folders << ApplicationFolders(env);
  QStringList lists;
  for (const QString& folder : folders)
    for (const QString& name : desktops) lists << folder + QLatin1Char('/') + name;
  // The older name of the defaults, still read by xdg-mime.
  for (const QString& folder : ApplicationFolders(env))
    lists << folder + QStringLiteral("/defaults.list");
  return lists;
}

// The [Default Applications] entries of a list file for `type`, in order.
QStringList DefaultsFor(const QString& listFile, const QString& type) {
  QFile file(listFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QTextStream in(&file);
  bool inDefaults = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(u'[')) {
      inDefaults = line == QLatin1String("[Default Applications]");
    } else if (inDefaults && line.startsWith(type + QLatin1Char('='))) {
      return line.mid(type.size() + 1).split(u';', Qt::SkipEmptyParts);
    }
  }
  return {};
}

// The Exec line of a desktop entry; "" when it has none, is hidden or
// cannot run.
QString EntryExec(const QString& id, const QProcessEnvironment& env) {
  for (const QString& folder : ApplicationFolders(env)) {
    QFile file(folder + QLatin1Char('/') + id);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    QTextStream in(&file);
    bool inEntry = false;
    QString exec;
    bool hidden = false;
    while (!in.atEnd()) {
      const QString line = in.readLine().trimmed();
      if (line.startsWith(u'[')) {
        inEntry = line == QLatin1String("[Desktop Entry]");
      } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
        exec = line.mid(5);
      } else if (inEntry && (line == QLatin1String("Hidden=true"))) {
        hidden = true;
      }
    }
    return hidden ? QString() : exec;
  }
  return {};
}

// The command if its program exists and is not this one.
QStringList Usable(QStringList command, const QProcessEnvironment& env, const QString& self) {
  if (command.isEmpty()) return {};
  const QString program = Resolve(command.front(), env);
  if (program.isEmpty() || IsSelf(program, self)) return {};
  command.front() = program;
  return command;
}

}  // namespace

QStringList ShellService::BrowserCommand(const QString& url, const QProcessEnvironment& env,
                                         const QString& self) {
  // $BROWSER first, as sensible-browser reads it: commands parted by ":",
  // "%s" standing for the page.
  for (const QString& entry :
       env.value(QStringLiteral("BROWSER")).split(u':', Qt::SkipEmptyParts)) {
    QStringList command = SplitExec(entry);
    bool placed = false;
    for (QString& arg : command)
      if (arg.contains(QLatin1String("%s"))) {
        arg.replace(QLatin1String("%s"), url);
        placed = true;
      }
    if (!command.isEmpty() && !placed) command << url;
    if (QStringList usable = Usable(command, env, self); !usable.isEmpty()) return usable;
  }
  // The desktop's default browser: the handler of web links, never the
  // handler of HTML files alone, which may well be an editor (or this
  // program).
  const QStringList types = {QStringLiteral("x-scheme-handler/http"),
                             QStringLiteral("x-scheme-handler/https")};
  for (const QString& type : types)
    for (const QString& list : MimeAppsLists(env))
      for (const QString& id : DefaultsFor(list, type)) {
        if (id.startsWith(QLatin1String("tarmelin"))) continue;
        const QString exec = EntryExec(id, env);
        if (exec.isEmpty()) continue;
        if (QStringList usable = Usable(ExecCommand(exec, url), env, self); !usable.isEmpty())
          return usable;
      }
  // Debian's name for the browser of choice, then the usual ones.
  for (const char* name :
       {"x-www-browser", "gnome-www-browser", "firefox-esr", "firefox", "chromium",
        "chromium-browser", "google-chrome", "epiphany-browser", "konqueror", "falkon"}) {
    if (QStringList usable = Usable({QString::fromLatin1(name), url}, env, self); !usable.isEmpty())
      return usable;
  }
  return {};
}

std::optional<QString> ShellService::OpenInBrowser(QWidget* /*owner*/, const std::string& path) {
  State& s = state();
  if (s.testMode) {
    s.requests.push_back(path);
    if (!s.opens) return std::nullopt;
    return QStringLiteral("browser");
  }
  const QString url =
      QUrl::fromLocalFile(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath())
          .toString(QUrl::FullyEncoded);
  QStringList command = BrowserCommand(url, QProcessEnvironment::systemEnvironment(),
                                       QCoreApplication::applicationFilePath());
  if (command.isEmpty()) return std::nullopt;
  const QString program = command.takeFirst();
  // The browser goes on by itself; it is not this program's child to wait for.
  if (!QProcess::startDetached(program, command)) return std::nullopt;
  return program;
}

void ShellService::setTestMode(bool on) { state().testMode = on; }

void ShellService::setOpens(bool opens) { state().opens = opens; }

const std::vector<std::string>& ShellService::requests() { return state().requests; }

void ShellService::clear() {
  state().requests.clear();
  state().opens = true;
}

}  // namespace tarmelin::ui
