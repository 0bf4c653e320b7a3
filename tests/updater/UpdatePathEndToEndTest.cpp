#include "fakes/FakeReleaseFeed.h"
#include "fakes/RoutedHttpServer.h"
#include "fakes/UpdateTestSupport.h"
#include "platform/linux/LinuxDetachedLauncher.h"
#include "storage/AppPaths.h"
#include "support/EnvironmentOverride.h"
#include "system/AppVersion.h"
#include "system/UpdateService.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using UpdateTest::Await;

const QString BinDir = QStringLiteral(PELAGON_BUILD_DIR "/bin");

// Programs started from the install folder (the new GUI) are ended by the test.
void killProgramsIn(const QString& folder)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString proc = it.next();
        bool isPid = false;
        const pid_t pid = QFileInfo(proc).fileName().toInt(&isPid);
        if (!isPid)
            continue;
        const QString exe = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
        if (exe.startsWith(folder + QLatin1Char('/')))
            ::kill(pid, SIGKILL);
    }
}

// The modes the package's entries carry: as a Unix packer writes them, none at
// all (tools that write no Unix modes), and 0777.
class UpdatePathEndToEndTest : public ::testing::TestWithParam<std::optional<quint32>>
{};

TEST_P(UpdatePathEndToEndTest, FromReleaseServerToTheRestartedNewVersion)
{
    const std::optional<quint32> mode = GetParam();
    // Layout: an install folder with the real programs, a data folder, both readable by
    // the user the updater starts the program as when the suite runs as root.
    char pattern[] = "/tmp/pelagon-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const QString root = QString::fromLocal8Bit(pattern);
    ::chmod(pattern, 0755);
    // Whatever the outcome, nothing of this test outlives it.
    struct Cleanup
    {
        QString root;
        ~Cleanup()
        {
            killProgramsIn(root);
            AppVersion::SetCurrentForTesting(std::nullopt);
            AppPaths::SetDataDirectoryForTesting(QString());
            AppPaths::SetInstallDirectoryForTesting(QString());
            QDir(root).removeRecursively();
        }
    } cleanup{root};
    const QString install = root + QStringLiteral("/Pelagon install");
    const QString dataHome = root + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(install));
    ASSERT_TRUE(QDir().mkpath(dataHome + QStringLiteral("/Pelagon")));
    ::chmod(QFile::encodeName(install).constData(), 0755);
    ASSERT_TRUE(QFile::copy(BinDir + QStringLiteral("/Pelagon-dev"), install + QStringLiteral("/Pelagon-dev")));
    ASSERT_TRUE(QFile::copy(BinDir + QStringLiteral("/Pelagon.Updater"), install + QStringLiteral("/Pelagon.Updater")));

    const NullableString builtText = AppVersion::ReadFileVersion(install + QStringLiteral("/Pelagon-dev"));
    ASSERT_TRUE(builtText.has_value());
    const QVersionNumber built = AppVersion::Normalize(*AppVersion::TryParse(*builtText));
    const QVersionNumber next({built.majorVersion(), built.minorVersion(), built.microVersion() + 1});
    AppVersion::SetCurrentForTesting(built);

    // The release: a copy of the real program carrying the next version, and the updater.
    const QString staged = root + QStringLiteral("/package");
    ASSERT_TRUE(QDir().mkpath(staged));
    ASSERT_TRUE(UpdateTest::CopyWithVersion(BinDir + QStringLiteral("/Pelagon-dev"), staged + QStringLiteral("/Pelagon-dev"),
                                            AppVersion::ToFourPartString(next).toLatin1()));
    const QString zip = root + QStringLiteral("/Pelagon-linux-x64-qt.zip");
    ASSERT_TRUE(UpdateTest::WriteZip(zip,
                                     {{"Pelagon-dev", UpdateTest::ReadFile(staged + QStringLiteral("/Pelagon-dev")), mode},
                                      {"Pelagon.Updater", UpdateTest::ReadFile(BinDir + QStringLiteral("/Pelagon.Updater")), mode}}));
    const QByteArray package = UpdateTest::ReadFile(zip);

    RoutedHttpServer server(true);
    ASSERT_TRUE(server.Listen());
    FakeReleaseFeed::Publish(server, "v" + next.toString().toLatin1());
    server.Route(QStringLiteral("/dl/zip"), {200, package});
    server.Route(QStringLiteral("/dl/sum"), {200, FakeReleaseFeed::ChecksumFile(package)});

    // The program about to hand over: a stand-in the test ends once it has seen the
    // updater wait for it.
    QProcess parent;
    parent.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(parent.waitForStarted());

    const EnvironmentOverride xdg("XDG_DATA_HOME", QFile::encodeName(dataHome));
    // Running as root, the updater starts the program as the invoking user only.
    std::optional<EnvironmentOverride> invoker;
    if (::geteuid() == 0)
        invoker.emplace("PKEXEC_UID", "65534");
    AppPaths::SetDataDirectoryForTesting(dataHome + QStringLiteral("/Pelagon"));
    AppPaths::SetInstallDirectoryForTesting(install);

    UpdateServiceOptions options;
    options.ReleaseApiBase = server.BaseUrl();
    options.SslConfiguration = server.ClientSslConfiguration();
    options.Launcher = std::make_shared<LinuxDetachedLauncher>();
    const qint64 parentPid = parent.processId();
    options.ProcessId = [parentPid] { return parentPid; };
    UpdateService service(options);

    const std::optional<UpdateInfo> info = Await(service.CheckAsync(std::nullopt));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->NewVersion, next);
    QList<ProgressDialogUpdate> reports;
    const UpdateStaging staging = Await(
        service.DownloadVerifyAndExtractAsync(*info, std::nullopt, [&reports](const ProgressDialogUpdate& u) { reports.append(u); }));
    EXPECT_GE(reports.size(), 6);
    service.LaunchUpdater(staging);

    // The updater runs, and while the stand-in lives nothing is replaced.
    const QString logPath = dataHome + QStringLiteral("/Pelagon/Updates/updater.log");
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && !UpdateTest::ReadFile(logPath).contains("launch-after  = Pelagon-dev"))
        QThread::msleep(20);
    QThread::msleep(300); // a negative check: a copy that did not wait would show by now
    EXPECT_EQ(AppVersion::ReadFileVersion(install + QStringLiteral("/Pelagon-dev")), builtText);
    EXPECT_FALSE(UpdateTest::ReadFile(logPath).contains("Copied"));
    parent.terminate();

    clock.restart();
    QByteArray log;
    while (clock.elapsed() < 30000) {
        log = UpdateTest::ReadFile(logPath);
        if (log.contains("New app launched.") || log.contains("Fatal") || log.contains("Refused") || log.contains("Failed"))
            break;
        QThread::msleep(50);
    }
    parent.waitForFinished(5000);
    killProgramsIn(install);

    EXPECT_TRUE(log.contains("] New app launched.\n")) << log.constData();
    EXPECT_TRUE(log.contains("] Copied 2 files into " + QFile::encodeName(install) + "\n"));
    EXPECT_FALSE(log.contains("did not exit"));
    EXPECT_EQ(AppVersion::ReadFileVersion(install + QStringLiteral("/Pelagon-dev")), NullableString(AppVersion::ToFourPartString(next)));
    EXPECT_FALSE(QFileInfo::exists(staging.ExtractedDir));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(staging.ExtractedDir).path() + QStringLiteral("/download")));
    EXPECT_TRUE(QFileInfo::exists(staging.RunnerExePath));
    for (const char* program : {"/Pelagon-dev", "/Pelagon.Updater"}) {
        struct stat st
        {};
        ASSERT_EQ(::stat(QFile::encodeName(install + QLatin1String(program)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u) << program;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UpdatePathEndToEndTest,
                         ::testing::Values(std::optional<quint32>(S_IFREG | 0755), std::nullopt, std::optional<quint32>(S_IFREG | 0777)),
                         [](const ::testing::TestParamInfo<std::optional<quint32>>& info) {
                             return !info.param                 ? std::string("NoUnixModes")
                                 : (*info.param & 0777) == 0777 ? std::string("Mode0777")
                                                                : std::string("Mode0755");
                         });

} // namespace
