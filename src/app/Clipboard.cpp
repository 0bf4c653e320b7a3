/*
 * Looks up the application's clipboard on each call instead of keeping a pointer. Without one,
 * copying logs a warning and returns false, while reading gives an empty string.
 */
#include "app/Clipboard.h"

#include "app/AppLog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

Clipboard* Clipboard::create(QQmlEngine* engine, QJSEngine*)
{
    return new Clipboard(engine);
}

bool Clipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        qCWarning(lcApp) << "no clipboard to copy to";
        return false;
    }
    clipboard->setText(text);
    return true;
}

QString Clipboard::text()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}
