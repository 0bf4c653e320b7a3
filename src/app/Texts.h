#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The localised texts for the views, by resource key.
class Texts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Texts* create(QQmlEngine*, QJSEngine*);
    Q_INVOKABLE static QString get(const QString& key);
    // The key's text with its placeholders filled; the bare text when the
    // arguments do not fit it.
    Q_INVOKABLE static QString format(const QString& key, const QVariantList& args);

private:
    using QObject::QObject;
};
