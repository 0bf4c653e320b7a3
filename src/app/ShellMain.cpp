#include "app/ShellMain.h"

#include "app/App.h"
#include "app/CrashHooks.h"
#include "app/DialogService.h"
#include "app/EndSession.h"
#include "app/ExitCleanup.h"
#include "app/PelagonApplication.h"
#include "app/PersistedLanguage.h"
#include "app/QmlModule.h"
#include "app/QtTranslations.h"
#include "app/SessionEndWatcher.h"
#include "app/ShellStatus.h"
#include "app/SingleInstance.h"
#include "app/ThemeHelper.h"
#include "system/AppVersion.h"
#include "system/CrashLog.h"
#include "system/Loc.h"
#include "system/SystemProxyService.h"

#include <QMessageBox>
#include <QPointer>
#include <QQmlApplicationEngine>

#include <cstdlib>

namespace {
void onProcessExit()
{
    ExitCleanup::SetStopBackgroundServices({}); // the window is gone by now
    ExitCleanup::Run(ExitPath::ProcessExit);
}
} // namespace

int ShellMain::Run(int& argc, char** argv, const Compose& compose, const Prepare& prepare)
{
    CrashHooks::Install();
    PersistedLanguage::ApplyOverride();
    PelagonApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelagon"));
    // The START line and anything else that asks Qt names this build's version.
    QApplication::setApplicationVersion(AppVersion::ToFourPartString(AppVersion::Current()));
    QtTranslations::Install(application, Loc::CurrentLanguage());
    // The tray keeps the program alive while its window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    const std::shared_ptr<void> services = prepare ? prepare() : nullptr;

    ExitCleanup::InstallSteps(
        {&App::DeleteConfigPreview, &SystemProxyService::ClearProxy, [](const QString& line) { CrashLog::Append(line); }, {}});
    std::atexit(onProcessExit);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { ExitCleanup::Run(ExitPath::ProcessExit); });

    // Before anything is written: a SIGTERM from here on is a session end.
    MainWindowController* mainWindow = nullptr;
    SessionEndWatcher sessionEnd;
    QObject::connect(&sessionEnd, &SessionEndWatcher::sessionEnding, [&mainWindow](quint64 flags) {
        if (mainWindow) {
            mainWindow->OnSessionEnding(flags);
            return;
        }
        ExitCleanup::Run(ExitPath::SessionEnd, EndSession::DescribeEndSession(flags));
        QCoreApplication::exit(0);
    });

    QQmlApplicationEngine engine;
    QmlModule::Prepare(engine);
    ShellStatus status;
    DialogService dialogs(&engine, [&mainWindow] { return mainWindow ? mainWindow->GetDialogRoot() : nullptr; });

    App::Hooks hooks;
    hooks.CreateMainWindow = [&](LaunchMode mode) {
        Context context{&engine, &status, &dialogs, mode};
        MainWindowController::ViewModelHooks viewModel = compose ? compose(context) : MainWindowController::ViewModelHooks{};
        if (!viewModel.ShowError)
            viewModel.ShowError = [&dialogs](QString title, QString message) {
                return dialogs.ShowErrorAsync(std::move(title), std::move(message), nullptr);
            };
        MainWindowController::Options options;
        options.InstallSessionEndWatcher = false; // the one above serves
        auto window = std::make_unique<MainWindowController>(engine, mode, &status, std::move(viewModel), options);
        mainWindow = window.get();
        // Without a tray host the last window closing ends the program.
        QApplication::setQuitOnLastWindowClosed(!window->HasTrayIcon());
        return std::unique_ptr<IMainWindowShell>(std::move(window));
    };
    hooks.ShowStartupError = [](const QString& title, const QString& message) { QMessageBox::critical(nullptr, title, message); };
    App app(std::make_shared<SingleInstance>(), std::move(hooks));
    if (app.OnLaunched(QCoreApplication::arguments()) == App::LaunchResult::Duplicate)
        // A hand-over through an elevated copy runs until its password prompt is answered.
        return app.IsEndingDuplicate() ? application.exec() : 0;
    return application.exec();
}
