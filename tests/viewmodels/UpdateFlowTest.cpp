/*
 * Runs one update from check to handover, once with a matching checksum and once without. The
 * fixture builds an install folder and a release package on disk, serves the package over a local
 * server, and wires the updater into a panel. The test adds the checksum route, checks for the
 * release, gives the result to the panel and confirms. What happened is then read from the
 * recorded dialogs, launcher calls and shell events.
 */
#include "viewmodels/ControlPanelViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeDetachedLauncher.h"
#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeElevation.h"
#include "../fakes/FakeReleaseFeed.h"
#include "../fakes/FakeSessionCore.h"
#include "../fakes/FakeShell.h"
#include "../fakes/FakeSystemProxy.h"
#include "../fakes/FakeThemeHelper.h"
#include "../fakes/FakeTunControl.h"
#include "../fakes/RoutedHttpServer.h"
#include "../fakes/UpdateTestSupport.h"

#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/AppVersion.h"
#include "system/Loc.h"
#include "system/UpdateService.h"
#include "viewmodels/AppUpdater.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/NamedCases.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The control panel's update flow over the real update service, against a local
// release server that publishes the next version; the updater's start and the
// process exit are doubles.
struct UpdateCase
{
    const char* name;
    // When false, the published checksum belongs to other bytes than the package being served.
    bool checksumMatches;
    // The dialog calls expected, in order and in full; an extra or missing dialog fails the case.
    QStringList dialogOps;
    bool handsOver;
};

class UpdateFlowTest : public ::testing::TestWithParam<UpdateCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        install = root.filePath(QStringLiteral("install"));
        ASSERT_TRUE(QDir().mkpath(install));
        ASSERT_TRUE(UpdateTest::WriteFile(install + QStringLiteral("/Pelagon.Updater"), "#!/bin/sh\n"));
        // The install folder and the current version are process-wide overrides, so they are set
        // before the services are built and must be undone in TearDown.
        AppPaths::SetInstallDirectoryForTesting(install);
        AppVersion::SetCurrentForTesting(QVersionNumber(1, 0, 0));

        // The release: a small program carrying the next version, and the updater.
        const QString program = root.filePath(QStringLiteral("Pelagon-dev"));
        ASSERT_TRUE(UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), program, "1.0.1.0"));
        const QString zip = root.filePath(QStringLiteral("package.zip"));
        // The mode bits mark both entries as regular files with execute permission.
        ASSERT_TRUE(UpdateTest::WriteZip(zip,
                                         {{"Pelagon-dev", UpdateTest::ReadFile(program), S_IFREG | 0755},
                                          {"Pelagon.Updater", QByteArray("#!/bin/sh\n"), S_IFREG | 0755}}));
        package = UpdateTest::ReadFile(zip);

        ASSERT_TRUE(server.Listen());
        FakeReleaseFeed::Publish(server, "v1.0.1");
        // The checksum route is left to the test body, since it is the one response that differs
        // between the cases.
        server.Route(QStringLiteral("/dl/zip"), {200, package});

        UpdateServiceOptions options;
        options.ReleaseApiBase = server.BaseUrl();
        options.SslConfiguration = server.ClientSslConfiguration();
        options.Launcher = launcher;
        // A fixed process id gives the test a known value to look for in the updater's arguments.
        options.ProcessId = [] { return qint64(4242); };
        updater = std::make_shared<AppUpdater>(std::make_shared<UpdateService>(options));

        // Removes settings left by an earlier test, so the panel starts from the same state in
        // each case.
        QFile::remove(SettingsService::SettingsFile());
        panel = std::make_unique<ControlPanelViewModel>(ControlPanelViewModel::Services{
            dialogs, std::make_shared<SettingsService>(), std::make_shared<FakeSessionCore>(), std::make_shared<FakeTunControl>(), updater,
            std::make_shared<ConfigProfileStore>(), std::make_shared<FakeSystemProxy>(), std::make_shared<FakeElevation>(), shell,
            std::make_shared<FakeThemeHelper>()});
    }

    void TearDown() override
    {
        // Without this reset, later tests in the same process would still see version 1.0.0 and an
        // install path whose temporary folder is gone.
        AppVersion::SetCurrentForTesting(std::nullopt);
        AppPaths::SetInstallDirectoryForTesting(QString());
    }

    // Members are destroyed in reverse order, so the panel and the updater go before the server
    // and this folder that they work with.
    QTemporaryDir root;
    QString install;
    QByteArray package;
    RoutedHttpServer server{true};
    std::shared_ptr<FakeDetachedLauncher> launcher = std::make_shared<FakeDetachedLauncher>();
    std::shared_ptr<FakeDialogService> dialogs = std::make_shared<FakeDialogService>();
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<AppUpdater> updater;
    std::unique_ptr<ControlPanelViewModel> panel;
};

TEST_P(UpdateFlowTest, AConfirmedUpdateIsCheckedDownloadedVerifiedAndHandedToTheUpdater)
{
    const UpdateCase& c = GetParam();
    // Only the bytes behind the checksum change; the served package is the same in both cases, so
    // the download itself succeeds and the failure comes from verification.
    const QByteArray published = c.checksumMatches ? package : package + "tampered";
    server.Route(QStringLiteral("/dl/sum"), {200, FakeReleaseFeed::ChecksumFile(published)});

    const std::optional<UpdateInfo> info = TestSupport::Await(updater->CheckAsync(std::nullopt));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->NewVersion, QVersionNumber(1, 0, 1));
    // The check was made on the updater directly, so its result is handed to the panel here,
    // before the update is started.
    panel->AvailableUpdate = info;
    // The answer is set up before the update runs, because the confirmation is asked for while the
    // call below is still being awaited.
    dialogs->answer(true);
    TestSupport::Await(panel->UpdateAppAsync());

    EXPECT_EQ(dialogs->operations(), c.dialogOps);
    if (c.handsOver) {
        // Stops the test here if the count is wrong, since the lines below index the first call.
        ASSERT_EQ(launcher->Calls.size(), 1);
        // The updater that runs is a copy outside the install folder it replaces.
        EXPECT_FALSE(launcher->Calls[0].Program.startsWith(install));
        EXPECT_TRUE(launcher->Calls[0].Arguments.join(QLatin1Char(' ')).contains(QStringLiteral("4242")));
        // The order matters as much as the content: the background work is stopped before the
        // exit, and the exit comes last.
        EXPECT_EQ(shell->events, (QStringList{"exiting", "delete-preview", "log EXIT Updater handoff", "stop-background true", "exit 0"}));
    } else {
        // After a mismatch nothing is launched and the application keeps running, so the installed
        // program stays in use.
        EXPECT_TRUE(launcher->Calls.isEmpty());
        EXPECT_FALSE(shell->exitCode.has_value());
        ASSERT_FALSE(dialogs->calls().isEmpty());
        // The error is the last dialog, shown after the progress dialog, and its message must name
        // the checksum as the cause and not just report a failed update.
        EXPECT_EQ(dialogs->calls().last().title, text("Error_UpdateFailed"));
        EXPECT_TRUE(dialogs->calls().last().message.contains(text("Update_ChecksumMismatch")))
            << dialogs->calls().last().message.toStdString();
    }
}

// Both cases share the confirmation and progress dialogs; the mismatch adds the error dialog and
// drops the handover.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateFlowTest,
    ::testing::Values(
        UpdateCase{"verifiedPackage", true, {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync"}, true},
        UpdateCase{"checksumMismatch", false, {"ShowUpdateConfirmDialogAsync", "ShowProgressBarDialogAsync", "ShowErrorAsync"}, false}),
    TestSupport::CaseName());

} // namespace
