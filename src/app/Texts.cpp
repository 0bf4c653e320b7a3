#include "app/Texts.h"

#include "app/AppLog.h"
#include "system/Loc.h"

#include <QQmlEngine>

Texts* Texts::create(QQmlEngine* engine, QJSEngine*)
{
    return new Texts(engine);
}

QString Texts::get(const QString& key)
{
    return Loc::GetString(key);
}

QString Texts::format(const QString& key, const QVariantList& args)
{
    try {
        return Loc::Format(key, args);
    } catch (const std::exception& e) {
        // A view must never take the process down over a text.
        qCWarning(lcApp) << "text" << key << "does not fit its arguments:" << e.what();
        return Loc::GetString(key);
    }
}
