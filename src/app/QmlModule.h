#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

// The QML module "Pelagon" that holds every view, dialog and control. It is
// compiled into the program (and the view tests); an engine only has to know
// where it lies.
class QmlModule
{
public:
    static const QString Uri;
    // Makes the module's types and files reachable from the engine; Return and
    // Enter press the focused button in every window from then on.
    static void Prepare(QQmlEngine& engine);
    // "qrc:/qt/qml/Pelagon/<relativePath>", e.g. "MainWindow.qml" or "dialogs/MessageDialog.qml".
    static QUrl FileUrl(const QString& relativePath);
};
