// Keyboard shortcuts of the command buttons.
//
// A shortcut presses its button only while the button is enabled, so the
// keys can never run a command the window does not offer at that moment.
#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>
#include <functional>

class QAbstractButton;
class QShortcut;
class QWidget;

namespace tarmelin::ui {

/// The text with its keys, as a tooltip shows it: "Анализ тегов в документе
/// (F5)".
QString WithKeys(const QString& text, const QKeySequence& keys);

/// Makes `keys` press `button` while it is enabled, within `scope` (the
/// window, or one widget with Qt::WidgetShortcut), and run `whenDisabled`
/// (when given) while it is not; the button's tooltip then names its caption
/// (or `what`) and the keys.
QShortcut* BindShortcut(QWidget* scope, QAbstractButton* button, const QKeySequence& keys,
                        Qt::ShortcutContext context = Qt::WindowShortcut, const QString& what = {},
                        std::function<void()> whenDisabled = {});

}  // namespace tarmelin::ui
