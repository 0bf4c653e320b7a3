// App::Restart as a program of its own: the first generation registers the
// single instance and restarts; the generation it starts records how it found
// the world and ends. Everything goes to the report file the test names.
#include "app/App.h"
#include "app/ExitCleanup.h"
#include "app/IMainWindowShell.h"
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString reportPath()
{
    return qEnvironmentVariable("PELAGON_RESTART_REPORT");
}

void report(const QString& line)
{
    QFile file(reportPath());
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool firstGeneration = QFileInfo(reportPath()).size() == 0;
    const QString socket = qEnvironmentVariable("PELAGON_RESTART_SOCKET");
    report(QStringLiteral("start %1 args=%2 cwd=%3 socket-file=%4")
               .arg(firstGeneration ? "first" : "second", QCoreApplication::arguments().mid(1).join(u'|'), QDir::currentPath(),
                    QFileInfo::exists(socket) ? "present" : "gone"));
    auto instance = std::make_shared<SingleInstance>(socket);
    const SingleInstance::Outcome outcome = instance->FindOrRegister(500);
    report(outcome == SingleInstance::Outcome::Registered ? QStringLiteral("registered") : QStringLiteral("not registered"));
    if (!firstGeneration)
        return 0;

    ExitCleanup::InstallSteps({[] { report(QStringLiteral("clean-up: preview")); }, [] { report(QStringLiteral("clean-up: proxy")); },
                               [](const QString& line) { report(QStringLiteral("clean-up: ") + line); },
                               [](bool tun) { report(QStringLiteral("clean-up: stop tun=%1").arg(tun)); }});
    App::Hooks hooks;
    hooks.CreateMainWindow = [](LaunchMode) { return std::unique_ptr<IMainWindowShell>(); };
    App app(instance, std::move(hooks));
    App::Restart();
}
