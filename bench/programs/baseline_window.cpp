// The baseline of bench_shell: an application of the same kind (widgets for
// the tray, one QML engine) that opens an empty Controls window of the main
// window's size with the modules the views import, and nothing else.
#include "FirstFrameReport.h"

#include <QApplication>
#include <QQmlApplicationEngine>

#include <csignal>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::signal(SIGTERM, [](int) { ::_exit(0); });
    FirstFrameReport::Options report;
    report.WindowName = QStringLiteral("baseline");
    FirstFrameReport::Watch(report);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
ApplicationWindow {
    objectName: "baseline"
    width: 950
    height: 600
    visible: true
    title: "Baseline"
    ColumnLayout { anchors.fill: parent; Label { text: "Baseline" } }
}
)");
    return application.exec();
}
