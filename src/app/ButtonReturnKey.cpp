#include "app/ButtonReturnKey.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace {

bool isReturnKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// Button, ToolButton and RoundButton, and every control made from them; check
// boxes, switches, menu and list items keep their own keys.
bool isPushButton(const QQuickItem& item)
{
    return item.inherits("QQuickButton");
}
} // namespace

ButtonReturnKey::ButtonReturnKey(QObject* parent) : QObject(parent)
{}

void ButtonReturnKey::Install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<ButtonReturnKey*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new ButtonReturnKey(app));
}

bool ButtonReturnKey::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* item = qobject_cast<QQuickItem*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!item || !isReturnKey(*key) || !item->hasActiveFocus() || !item->isEnabled() || !isPushButton(*item))
        return false;
    // The item sees the key first, through its own handlers; only a key it
    // leaves becomes a click.
    key->setAccepted(true);
    static_cast<QObject*>(item)->event(key);
    if (key->isAccepted())
        return true;
    // Held down, the key clicks once and then does nothing else.
    key->accept();
    if (key->isAutoRepeat())
        return true;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(item, &press);
    QCoreApplication::sendEvent(item, &release);
    return true;
}
