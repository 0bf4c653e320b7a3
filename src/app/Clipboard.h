#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The clipboard for the views (copy buttons, the log's copy-all).
class Clipboard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Clipboard* create(QQmlEngine*, QJSEngine*);
    // Puts the text on the clipboard; false when there is no clipboard.
    Q_INVOKABLE static bool setText(const QString& text);
    Q_INVOKABLE static QString text();

private:
    using QObject::QObject;
};
