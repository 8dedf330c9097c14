#include "ui/Shortcuts.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QWidget>

namespace tarmelin::ui {

QString WithKeys(const QString& text, const QKeySequence& keys) {
  return text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

QShortcut* BindShortcut(QWidget* scope, QAbstractButton* button, const QKeySequence& keys,
                        Qt::ShortcutContext context, const QString& what,
                        std::function<void()> whenDisabled) {
  auto* shortcut = new QShortcut(keys, scope);
  shortcut->setContext(context);
  // A held key repeats: one press, one command.
  shortcut->setAutoRepeat(false);
  // Decided once, before the command runs: a command that turns its own
  // button off (a save) did run, and is not told as refused.
  QObject::connect(shortcut, &QShortcut::activated, button,
                   [button, whenDisabled = std::move(whenDisabled)] {
                     if (button->isEnabled())
                       button->click();
                     else if (whenDisabled)
                       whenDisabled();
                   });
  button->setToolTip(WithKeys(what.isEmpty() ? button->text() : what, keys));
  return shortcut;
}

}  // namespace tarmelin::ui
