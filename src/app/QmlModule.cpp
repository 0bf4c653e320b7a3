#include "app/QmlModule.h"

#include "app/ButtonReturnKey.h"
#include "app/TrayIconImageProvider.h"

#include <QQmlEngine>

// Generated with the module's type registrations; referencing it keeps that
// object file (and its registration at start-up) in the static link.
void qml_register_types_Pelagon();

const QString QmlModule::Uri = QStringLiteral("Pelagon");

void QmlModule::Prepare(QQmlEngine& engine)
{
    static void (*volatile keep)() = &qml_register_types_Pelagon;
    (void)keep;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!engine.imageProvider(TrayIconImageProvider::Name))
        engine.addImageProvider(TrayIconImageProvider::Name, new TrayIconImageProvider);
    ButtonReturnKey::Install();
}

QUrl QmlModule::FileUrl(const QString& relativePath)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Pelagon/") + relativePath);
}
