#include "models/TextLookup.h"
#include "system/Loc.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The records' own texts come from the lookup of this layer.
    TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
    QApplication::setApplicationName(QStringLiteral("Pelagon"));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Main.qml")));
    return app.exec();
}
