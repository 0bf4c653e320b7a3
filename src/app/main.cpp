#include "app/AppLog.h"
#include "app/AppServices.h"
#include "app/QuitOnSignal.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelagon"));
    // Desktops tie the window to the entry that carries the launcher actions.
    QGuiApplication::setDesktopFileName(AppServices::desktopFileName());

    AppServices services;
    QuitOnSignal quitOnSignal;

    QQmlApplicationEngine engine;
    // The program's QML module lives under its URI in the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app, [](QObject* object, const QUrl& url) {
        if (object)
            qCInfo(lcApp) << "Main window created from" << url.toString();
        else
            qCCritical(lcApp) << "Cannot create the main window from" << url.toString();
    });
    engine.load(QUrl(QStringLiteral("qrc:/Pelagon/qml/Main.qml")));
    return app.exec();
}
