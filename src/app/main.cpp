#include "models/TextLookup.h"
#include "platform/linux/LinuxPrivilege.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "system/CrashLog.h"
#include "system/Loc.h"
#include "system/SystemProxyService.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The records' own texts come from the lookup of this layer.
    TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
    QApplication::setApplicationName(QStringLiteral("Pelagon"));
    // The real backends behind the services' static faces.
    CrashLog::Install(std::make_shared<CrashLog>(std::make_shared<LinuxPrivilege>()));
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Main.qml")));
    return app.exec();
}
