#include "ui/Shortcuts.h"

#include <QAbstractButton>
#include <QShortcut>
#include <QWidget>

namespace tarmelin::ui {

QString WithKeys(const QString& text, const QKeySequence& keys) {
  return text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

QShortcut* BindShortcut(QWidget* scope, QAbstractButton* button, const QKeySequence& keys,
                        Qt::ShortcutContext context, const QString& what) {
  auto* shortcut = new QShortcut(keys, scope);
  shortcut->setContext(context);
  // A held key repeats: one press, one command.
  shortcut->setAutoRepeat(false);
  QObject::connect(shortcut, &QShortcut::activated, button, [button] {
    if (button->isEnabled()) button->click();
  });
  button->setToolTip(WithKeys(what.isEmpty() ? button->text() : what, keys));
  return shortcut;
}

}  // namespace tarmelin::ui
