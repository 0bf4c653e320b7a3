/*
 * Drives the staging of an update from download to hand-over: a zip built from a list of entries
 * is served by a local HTTP server, and UpdateService fetches it with its checksum, unpacks it
 * below the data folder, checks it and puts a copy of the installed updater beside it. Most
 * fixture tests call publish() to set up the server's replies, may then spoil one of them, and
 * call stage() to run the service. They judge the returned paths, the files on disk, the progress
 * reports, or the type and text of the exception. The last two suites use the package extractor
 * and the Linux launcher directly, without the fixture.
 */
#include "fakes/FakeDetachedLauncher.h"
#include "fakes/RoutedHttpServer.h"
#include "fakes/UpdateTestSupport.h"
#include "platform/linux/LinuxDetachedLauncher.h"
#include "storage/AppPaths.h"
#include "system/AppVersion.h"
#include "system/Loc.h"
#include "system/UpdateErrors.h"
#include "system/UpdatePackageExtractor.h"
#include "system/UpdateService.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using UpdateTest::Await;
using UpdateTest::ZipEntry;

// Entry modes use the layout of st_mode, so they hold the file type as well as the permissions.
// That lets a test turn an entry into a link or a FIFO through its mode alone.
constexpr quint32 Exe = S_IFREG | 0755;
constexpr quint32 Plain = S_IFREG | 0644;

// Expected texts come from the same string lookup as the service's own messages, so rewording a
// message does not break these tests.
QString text(const char* key)
{
    return Loc::GetString(QString::fromLatin1(key));
}

// Gives each test its own temporary data and install folders, a running server and a service wired
// to a fake launcher, so no test sees files staged by another.
class UpdateStagingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, but TearDown is still called.
        ASSERT_TRUE(root.isValid());
        data = root.filePath(QStringLiteral("data/Pelagon"));
        // The space in the folder name takes every staging test through a path that would break if
        // it were split on blanks.
        install = root.filePath(QStringLiteral("my install"));
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(install));
        // The service is given no folders in its options; it finds them through AppPaths, so both
        // have to be set before a test stages anything.
        AppPaths::SetDataDirectoryForTesting(data);
        AppPaths::SetInstallDirectoryForTesting(install);
        installedUpdater = UpdateTest::ReadFile(QStringLiteral("/bin/true"));
        ASSERT_TRUE(UpdateTest::WriteFile(install + QStringLiteral("/Pelagon.Updater"), installedUpdater));
        ASSERT_TRUE(UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), root.filePath(QStringLiteral("gui-2.1.0.0")), "2.1.0.0"));
        gui = UpdateTest::ReadFile(root.filePath(QStringLiteral("gui-2.1.0.0")));
        // The package's updater: a program of this machine, told apart from the installed one.
        ASSERT_TRUE(UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), root.filePath(QStringLiteral("new-updater")), "9.9.9.9"));
        newUpdater = UpdateTest::ReadFile(root.filePath(QStringLiteral("new-updater")));
        ASSERT_TRUE(server.Listen());
        UpdateServiceOptions options;
        options.SslConfiguration = server.ClientSslConfiguration();
        options.Launcher = launcher;
        // A fixed process id makes the --parent-pid argument predictable in the launch test.
        options.ProcessId = [] { return qint64(4242); };
        service = std::make_unique<UpdateService>(options);
    }
    void TearDown() override
    {
        // AppPaths is set through static calls, so its state outlasts the fixture. Without this
        // step, later tests in the process would still point into a temporary folder that has been
        // deleted.
        AppPaths::SetDataDirectoryForTesting(QString());
        AppPaths::SetInstallDirectoryForTesting(QString());
    }

    // Tests change this list by position: index 0 has to stay the GUI program and index 1 the
    // updater.
    QList<ZipEntry> goodEntries() const
    {
        return {{"Pelagon-dev", gui, Exe},
                {"Pelagon.Updater", newUpdater, Exe},
                {"Assets/", {}, S_IFDIR | 0755, true},
                {"Assets/rules/geo.dat", "geo", Plain}};
    }

    // Serves the package and its checksum file; returns the release to stage.
    UpdateInfo publish(const QList<ZipEntry>& entries, std::optional<QByteArray> checksumText = std::nullopt,
                       const QByteArray& version = "2.1.0")
    {
        const QString zip = root.filePath(QStringLiteral("package.zip"));
        EXPECT_TRUE(UpdateTest::WriteZip(zip, entries));
        const QByteArray bytes = UpdateTest::ReadFile(zip);
        // Tests route the same path again after publish() to swap a single reply, and publish
        // again to restore both.
        server.Route(QStringLiteral("/dl/p.zip"), {200, bytes});
        // The default text has the form sha256sum writes: the digest, two spaces and a file name,
        // so the tests that succeed also cover text after the digest. An empty QByteArray still
        // counts as a given value, so it is served as an empty file and not replaced by the
        // default.
        server.Route(QStringLiteral("/dl/p.zip.sha256"),
                     {200, checksumText.value_or(UpdateTest::Sha256Hex(bytes).toLatin1() + "  Pelagon-linux-x64-qt.zip\n")});
        QUrl zipUrl = server.BaseUrl();
        zipUrl.setPath(QStringLiteral("/dl/p.zip"));
        QUrl shaUrl = server.BaseUrl();
        shaUrl.setPath(QStringLiteral("/dl/p.zip.sha256"));
        // The parse result is dereferenced without a test, so version must be one that AppVersion
        // accepts. The tag is the same text with a v in front, for example v2.1.0.
        return UpdateInfo{*AppVersion::TryParse(QString::fromLatin1(version)), QStringLiteral("v") + QString::fromLatin1(version),
                          zipUrl.toString(), shaUrl.toString(), UpdateService::PackageName()};
    }

    // Runs the staging to its end and lets its exception out to the caller, which is why the tests
    // put their try blocks around this call. Reports are appended and not cleared here, so a test
    // that stages twice sees both runs in one list.
    UpdateStaging stage(const UpdateInfo& info, CancellationToken token = {})
    {
        ProgressSink sink = [this](const ProgressDialogUpdate& u) { reports.append(u); };
        return Await(service->DownloadVerifyAndExtractAsync(info, std::nullopt, sink, token));
    }

    // Each release has a folder of its own named after its version, here data/Updates/2.1.0,
    // holding download, extracted and runner.
    QString versionDir(const char* v = "2.1.0") const { return data + QStringLiteral("/Updates/") + QString::fromLatin1(v); }

    // Members are destroyed in reverse order, so the service goes before the launcher and the
    // server it was set up with, and the temporary folder is removed last.
    QTemporaryDir root;
    QString data;
    QString install;
    QByteArray installedUpdater;
    QByteArray gui;
    QByteArray newUpdater;
    RoutedHttpServer server{true};
    // The service's options share this object, so a test can read the recorded calls or order a
    // failure through this pointer.
    std::shared_ptr<FakeDetachedLauncher> launcher = std::make_shared<FakeDetachedLauncher>();
    std::unique_ptr<UpdateService> service;
    QList<ProgressDialogUpdate> reports;
};

TEST_F(UpdateStagingTest, DownloadsProvesUnpacksChecksAndPreparesTheRunner)
{
    const UpdateInfo info = publish(goodEntries());
    const UpdateStaging staging = stage(info);

    EXPECT_EQ(staging,
              (UpdateStaging{versionDir() + QStringLiteral("/extracted"), versionDir() + QStringLiteral("/runner/Pelagon.Updater"), install,
                             info.NewVersion}));
    EXPECT_EQ(UpdateTest::ReadFile(staging.ExtractedDir + QStringLiteral("/Pelagon-dev")), gui);
    EXPECT_EQ(UpdateTest::ReadFile(staging.ExtractedDir + QStringLiteral("/Assets/rules/geo.dat")), QByteArray("geo"));
    // Qt keeps permissions as four hex digits, for owner, current user, group and other, so 0x7777
    // compares all of them. It is not the octal 07777 used with stat() further down. The entry's
    // 0755 is expected to equal the mode of /bin/true.
    EXPECT_EQ(QFileInfo(staging.ExtractedDir + QStringLiteral("/Pelagon-dev")).permissions() & 0x7777,
              QFileInfo(QStringLiteral("/bin/true")).permissions() & 0x7777);
    EXPECT_TRUE(QFileInfo(staging.ExtractedDir + QStringLiteral("/Pelagon.Updater")).isExecutable());
    EXPECT_FALSE(QFileInfo(staging.ExtractedDir + QStringLiteral("/Assets/rules/geo.dat")).isExecutable());
    // The hand-over uses the installed updater, not the one in the package.
    EXPECT_EQ(UpdateTest::ReadFile(staging.RunnerExePath), installedUpdater);
    EXPECT_TRUE(QFileInfo(staging.RunnerExePath).isExecutable());
    // The downloaded zip stays after a success, while the partial folder must be gone.
    EXPECT_TRUE(QFileInfo::exists(versionDir() + QStringLiteral("/download/Pelagon-linux-x64-qt.zip")));
    EXPECT_FALSE(QFileInfo::exists(versionDir() + QStringLiteral("/extracted.partial")));

    // Both downloads carry the client's headers.
    ASSERT_EQ(server.Requests.size(), 2);
    for (const auto& r : server.Requests) {
        EXPECT_EQ(r.Headers.value("accept"), QByteArray("application/vnd.github+json"));
        EXPECT_TRUE(r.Headers.value("user-agent").startsWith("Pelagon/"));
    }
    // Reports in the order of the steps: checksum, download (first and last), unpack, check, restart.
    QStringList messages;
    for (const auto& r : reports)
        messages.append(r.Message);
    // Guards the indexing below. Six is the minimum: one checksum report, two for the download and
    // three closing steps.
    ASSERT_GE(messages.size(), 6);
    EXPECT_EQ(messages.first(), text("Update_FetchingChecksum"));
    EXPECT_FALSE(reports.first().Percent.has_value());
    EXPECT_EQ(*reports[1].Percent, 0.0);
    // The number of download reports depends on the package size, so the end is counted from the
    // back. With six messages, index 2 is the last download report and indexes 3 to 5 are the
    // closing steps.
    EXPECT_EQ(*reports[messages.size() - 4].Percent, 100.0);
    EXPECT_EQ(messages.mid(messages.size() - 3),
              (QStringList{text("Update_Extracting"), text("Update_Verifying"), text("Update_PrepRestart")}));
}

TEST_F(UpdateStagingTest, AFourPartFileVersionMatchesAThreePartReleaseAndLeftoversAreCleared)
{
    // The leftovers, a directory and a file, lie in the final folder itself, so unpacking over
    // them without clearing it first would fail the test.
    ASSERT_TRUE(QDir().mkpath(versionDir() + QStringLiteral("/extracted/old")));
    ASSERT_TRUE(UpdateTest::WriteFile(versionDir() + QStringLiteral("/extracted/stale"), "x"));
    const UpdateStaging staging = stage(publish(goodEntries()));
    EXPECT_FALSE(QFileInfo::exists(staging.ExtractedDir + QStringLiteral("/stale")));
    EXPECT_FALSE(QFileInfo::exists(staging.ExtractedDir + QStringLiteral("/old")));
}

TEST_F(UpdateStagingTest, BadPackagesAndChecksumsAreRefusedWithTheirTexts)
{
    // Has the right form, 64 hex digits, but is not the package's digest. Used whole it reaches
    // the comparison and fails there; cut to 63, extended to 65 or given a z it already fails the
    // format check.
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    // Differs from the release in the third number only, so the check has to look beyond major and
    // minor.
    const QByteArray otherGui = [&] {
        UpdateTest::CopyWithVersion(QStringLiteral("/bin/true"), root.filePath(QStringLiteral("gui-2.1.1.0")), "2.1.1.0");
        return UpdateTest::ReadFile(root.filePath(QStringLiteral("gui-2.1.1.0")));
    }();
    const QString outside = root.filePath(QStringLiteral("escaped"));
    // A row fills either message or messagePrefix. An empty message selects the prefix comparison,
    // used where details follow the localized text.
    struct Case
    {
        const char* what;
        QList<ZipEntry> entries;
        std::optional<QByteArray> checksum;
        QString message;       // exact message, or
        QString messagePrefix; // its beginning
    };
    QList<ZipEntry> noUpdater = goodEntries();
    noUpdater.removeAt(1);
    QList<ZipEntry> slip = goodEntries();
    slip.append({"Assets/../../../../escaped", "x", Plain});
    QList<ZipEntry> absolute = goodEntries();
    absolute.append({outside.toUtf8(), "x", Plain});
    QList<ZipEntry> link = goodEntries();
    // A zip stores a symbolic link as an ordinary entry whose contents are the target path; the
    // type bits in the mode are what make it a link.
    link.append({"Assets/link", "/etc/passwd", S_IFLNK | 0777});
    QList<ZipEntry> fifo = goodEntries();
    fifo.append({"Assets/fifo", {}, S_IFIFO | 0644});
    QList<ZipEntry> wrongVersion = goodEntries();
    wrongVersion[0].Data = otherGui;
    QList<ZipEntry> noVersion = goodEntries();
    // The installed updater is the unchanged /bin/true, so no version is found and the expected
    // message has an empty second value.
    noVersion[0].Data = installedUpdater;
    QList<ZipEntry> textUpdater = goodEntries();
    // The mode remains executable, so the refusal has to come from the contents.
    textUpdater[1].Data = "new updater";
    QList<ZipEntry> foreignUpdater = goodEntries();
    // Starts from a valid program so that the machine is the one thing wrong. Bytes 18 and 19 are
    // the machine field of the ELF header, low byte first: 0xb7 and 0x00 give 183.
    foreignUpdater[1].Data = gui;
    foreignUpdater[1].Data[18] = char(0xb7); // built for another machine (AArch64)
    foreignUpdater[1].Data[19] = 0;
    // Each row spoils one thing and leaves the rest good, so the expected text points to a single
    // cause. Rows without a checksum get the matching one from publish(), which takes them past
    // the hash check to the unpacking and the checks on the files.
    const Case cases[] = {
        {"63 digits", goodEntries(), hash.left(63).toLatin1(), text("Update_ChecksumFormatError"), {}},
        {"65 digits", goodEntries(), (hash + QStringLiteral("a")).toLatin1(), text("Update_ChecksumFormatError"), {}},
        {"not hex", goodEntries(), (hash.left(63) + QStringLiteral("z")).toLatin1(), text("Update_ChecksumFormatError"), {}},
        {"empty checksum file", goodEntries(), QByteArray(), text("Update_ChecksumFormatError"), {}},
        {"wrong hash", goodEntries(), hash.toLatin1(), text("Update_ChecksumMismatch"), {}},
        {"no updater in package", noUpdater, std::nullopt, text("Update_MissingFiles"), {}},
        {"updater that is no program", textUpdater, std::nullopt, text("Update_MissingFiles"), {}},
        {"updater for another machine", foreignUpdater, std::nullopt, text("Update_MissingFiles"), {}},
        {"zip-slip", slip, std::nullopt, {}, text("Update_ExtractFailed")},
        {"absolute entry", absolute, std::nullopt, {}, text("Update_ExtractFailed")},
        {"symbolic link", link, std::nullopt, {}, text("Update_ExtractFailed")},
        {"special file", fifo, std::nullopt, {}, text("Update_ExtractFailed")},
        {"other version",
         wrongVersion,
         std::nullopt,
         Loc::Format(QStringLiteral("Update_VersionMismatch"), {QStringLiteral("2.1.0"), QStringLiteral("2.1.1.0")}),
         {}},
        {"no version section",
         noVersion,
         std::nullopt,
         Loc::Format(QStringLiteral("Update_VersionMismatch"), {QStringLiteral("2.1.0"), QString()}),
         {}},
    };
    for (const Case& c : cases) {
        // ADD_FAILURE is not fatal, so one package that is wrongly accepted does not hide the rows
        // after it. An exception of a type other than UpdateDataError is not caught here and ends
        // the test as failed.
        try {
            stage(publish(c.entries, c.checksum));
            ADD_FAILURE() << c.what << ": staged";
        } catch (const UpdateDataError& e) {
            if (!c.message.isEmpty())
                EXPECT_EQ(e.message(), c.message) << c.what;
            else
                EXPECT_TRUE(e.message().startsWith(c.messagePrefix) && e.message().size() > c.messagePrefix.size())
                    << c.what << ": " << e.message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.what;
        // Nothing half-unpacked is left where the updater would look.
        if (!c.messagePrefix.isEmpty()) {
            // isEmpty() is also true for a folder that does not exist, so a removed folder passes
            // as well as an empty one. Only the rows that fail while unpacking are held to this.
            EXPECT_TRUE(QDir(versionDir() + QStringLiteral("/extracted")).isEmpty()) << c.what;
            EXPECT_FALSE(QFileInfo::exists(versionDir() + QStringLiteral("/extracted.partial"))) << c.what;
        }
    }
}

// Tools that write no Unix modes give every entry 0644; others give 0777. Either
// way the programs are staged runnable, and nothing is staged writable by others.
TEST_F(UpdateStagingTest, ProgramsOfAPackageWithoutUnixModesOrWith0777AreStagedRunnable)
{
    struct Case
    {
        const char* name;
        std::optional<quint32> mode;
    };
    for (const Case& c : {Case{"no Unix modes", std::nullopt}, Case{"0777", S_IFREG | 0777}, Case{"0644", Plain}}) {
        const QList<ZipEntry> entries{{"Pelagon-dev", gui, c.mode},
                                      {"Pelagon.Updater", newUpdater, c.mode},
                                      {"Assets/engine/xray", "core", c.mode},
                                      {"Assets/rules/geo.dat", "geo", c.mode}};
        const UpdateStaging staging = stage(publish(entries));
        // The xray entry holds just the text "core", so being staged runnable cannot depend on the
        // file being a real program.
        for (const char* program : {"/Pelagon-dev", "/Pelagon.Updater", "/Assets/engine/xray"}) {
            struct stat st
            {};
            ASSERT_EQ(::stat(QFile::encodeName(staging.ExtractedDir + QLatin1String(program)).constData(), &st), 0);
            // The mask includes the set-id and sticky bits, so this proves them clear too. Both
            // directions are covered: 0777 has to lose group and other write (0777 & ~0022 =
            // 0755), and 0644 has to gain execute (0644 | 0111 = 0755).
            EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name << program;
        }
        struct stat st
        {};
        ASSERT_EQ(::stat(QFile::encodeName(staging.ExtractedDir + QStringLiteral("/Assets/rules/geo.dat")).constData(), &st), 0);
        // A data file has no exact mode to meet; just the write bits for group and other must be
        // off.
        EXPECT_EQ(st.st_mode & 0022, 0u) << c.name;
    }
}

TEST_F(UpdateStagingTest, ATruncatedPackageThatStillMatchesItsChecksumFailsToUnpack)
{
    const QString zip = root.filePath(QStringLiteral("whole.zip"));
    ASSERT_TRUE(UpdateTest::WriteZip(zip, goodEntries()));
    // A zip keeps its central directory at the end, so dropping the last third loses the list of
    // entries.
    const QByteArray cut = UpdateTest::ReadFile(zip).left(UpdateTest::ReadFile(zip).size() * 2 / 3);
    // publish() is needed for the release data. Both replies are then replaced, and the checksum
    // is computed over the shortened bytes, so the hash check passes and the unpacking has to
    // notice the damage.
    UpdateInfo info = publish(goodEntries());
    server.Route(QStringLiteral("/dl/p.zip"), {200, cut});
    server.Route(QStringLiteral("/dl/p.zip.sha256"), {200, UpdateTest::Sha256Hex(cut).toLatin1()});
    try {
        stage(info);
        ADD_FAILURE() << "staged";
    } catch (const UpdateDataError& e) {
        EXPECT_TRUE(e.message().startsWith(text("Update_ExtractFailed"))) << e.message().toStdString();
    }
}

// Callers can tell failures apart by type: a checksum file that can't be fetched is a data error,
// a failed package download a network error with its HTTP status, and an absent installed updater
// a missing-file error with its path.
TEST_F(UpdateStagingTest, DownloadAndInstallFailuresKeepTheirKinds)
{
    UpdateInfo info = publish(goodEntries());
    server.Route(QStringLiteral("/dl/p.zip.sha256"), {404, "gone"});
    try {
        stage(info);
        ADD_FAILURE() << "staged";
    } catch (const UpdateDataError& e) {
        EXPECT_TRUE(e.message().startsWith(text("Update_ChecksumDownloadFailed"))) << e.message().toStdString();
        EXPECT_GT(e.message().size(), text("Update_ChecksumDownloadFailed").size());
    }
    // Publishing again restores the checksum reply, so the package download is the one thing that
    // fails next.
    info = publish(goodEntries());
    server.Route(QStringLiteral("/dl/p.zip"), {500, "broken"});
    try {
        stage(info);
        ADD_FAILURE() << "staged";
    } catch (const UpdateNetworkError& e) {
        EXPECT_EQ(e.statusCode(), 500);
    }
    // Both downloads work again here, which leaves the removed updater as the cause.
    info = publish(goodEntries());
    ASSERT_TRUE(QFile::remove(install + QStringLiteral("/Pelagon.Updater")));
    try {
        stage(info);
        ADD_FAILURE() << "staged";
    } catch (const UpdateMissingFileError& e) {
        EXPECT_EQ(e.message(), text("Update_MissingUpdater"));
        EXPECT_EQ(e.fileName(), install + QStringLiteral("/Pelagon.Updater"));
    }
    EXPECT_THROW(Await(service->DownloadVerifyAndExtractAsync(info, QStringLiteral("gopher://x"), [](const ProgressDialogUpdate&) {})),
                 UpdateError);
}

TEST_F(UpdateStagingTest, CancellationDuringDownloadsIsACancellationAndDuringUnpackingAnExtractFailure)
{
    UpdateInfo info = publish(goodEntries());
    // A stalled reply keeps the request open, so the timer fires while the checksum is still
    // awaited. The timer's lambda holds the source by reference, which works because the source
    // lives until the end of the test.
    server.Route(QStringLiteral("/dl/p.zip.sha256"), RoutedHttpServer::Response::Stalled());
    CancellationSource first;
    QTimer::singleShot(100, [&first] { first.cancel(); });
    EXPECT_THROW(stage(info, first.token()), OperationCanceledError);

    info = publish(goodEntries());
    server.Route(QStringLiteral("/dl/p.zip"), RoutedHttpServer::Response::Stalled());
    CancellationSource second;
    // The checksum reply is good this time, and the longer delay gives it time to arrive, so the
    // cancellation falls into the package download.
    QTimer::singleShot(200, [&second] { second.cancel(); });
    EXPECT_THROW(stage(info, second.token()), OperationCanceledError);

    info = publish(goodEntries());
    CancellationSource third;
    // Unpacking is too short to hit with a timer, so the cancellation is made from the very report
    // that announces it. The extractor alone answers a cancelled token with
    // OperationCanceledError, as its own test shows; through the service it has to come out as an
    // extract failure.
    ProgressSink sink = [&third](const ProgressDialogUpdate& u) {
        if (u.Message == text("Update_Extracting"))
            third.cancel();
    };
    try {
        Await(service->DownloadVerifyAndExtractAsync(info, std::nullopt, sink, third.token()));
        ADD_FAILURE() << "staged";
    } catch (const UpdateDataError& e) {
        EXPECT_TRUE(e.message().startsWith(text("Update_ExtractFailed")));
    }
}

TEST_F(UpdateStagingTest, ProgressIsReportedAtTheStartEvery512KibAndAtTheEnd)
{
    // The size is chosen to cross the reporting step once: 512 KiB is 524288 bytes, or 52.4288
    // percent of 1000000, and the second step at 1048576 lies past the end. That makes three
    // reports: start, middle and end.
    const QByteArray body(1000000, 'x');
    server.Route(QStringLiteral("/big"), {200, body});
    // The false sends the body without its length, so there is no total to work out a percentage
    // from.
    server.Route(QStringLiteral("/nolength"), {200, body, false});
    auto client = service->CreateGithubClient(std::nullopt, std::chrono::seconds(30));
    const auto run = [&](const char* path) {
        QUrl url = server.BaseUrl();
        url.setPath(QString::fromLatin1(path));
        // The sink appends, so without this the second run would also count the reports of the
        // first.
        reports.clear();
        ProgressSink sink = [this](const ProgressDialogUpdate& u) { reports.append(u); };
        return Await(
            UpdateService::DownloadAndHashAsync(*client, url, root.filePath(QStringLiteral("out")), QStringLiteral("big"), sink, {}));
    };
    EXPECT_EQ(run("/big"), UpdateTest::Sha256Hex(body));
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(*reports[0].Percent, 0.0);
    // A lower bound and not an exact value, because the chunk that crosses the step may reach
    // beyond it.
    EXPECT_GE(*reports[1].Percent, 52.4288);
    EXPECT_LT(*reports[1].Percent, 100.0);
    EXPECT_EQ(*reports[2].Percent, 100.0);
    EXPECT_EQ(reports[2].Message, UpdateService::FormatProgress(QStringLiteral("big"), 1000000, 1000000).Message);
    EXPECT_EQ(UpdateTest::ReadFile(root.filePath(QStringLiteral("out"))), body);

    EXPECT_EQ(run("/nolength"), UpdateTest::Sha256Hex(body));
    // Still three reports: the step counts received bytes and does not need a known total.
    ASSERT_EQ(reports.size(), 3);
    for (const auto& r : reports)
        EXPECT_FALSE(r.Percent.has_value());
    EXPECT_EQ(reports.last().Message, UpdateService::FormatProgress(QStringLiteral("big"), 1000000, std::nullopt).Message);
}

TEST_F(UpdateStagingTest, StagedFilesGoToTheDataFolderOwnerWhenRunningAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    // Only the data folder changes hands, before staging. The files created below it by this root
    // process would belong to root unless the service passes the folder's owner on to them.
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), 65534, 65534), 0);
    const UpdateStaging staging = stage(publish(goodEntries()));
    // Covers what staging creates at different depths: the version folder, an unpacked file, a
    // nested directory, the runner and the downloaded zip.
    for (const QString& path :
         {versionDir(), staging.ExtractedDir + QStringLiteral("/Pelagon-dev"), staging.ExtractedDir + QStringLiteral("/Assets/rules"),
          staging.RunnerExePath, versionDir() + QStringLiteral("/download/Pelagon-linux-x64-qt.zip")}) {
        struct stat st
        {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_uid, 65534u) << path.toStdString();
    }
}

TEST_F(UpdateStagingTest, TheUpdaterGetsOneArgumentPerOptionWhateverThePathsHold)
{
    // The staging is made up, and none of its paths need to exist, since the fake launcher just
    // records the call. The install path holds blanks, quotes, a line break and a piece that looks
    // like an option; with name and value joined in one list element, none of it can split off.
    const UpdateStaging staging{QStringLiteral("/d/Updates/2.1.0/extracted"), QStringLiteral("/d/Updates/2.1.0/runner/Pelagon.Updater"),
                                QStringLiteral("/opt/my \"odd\" install\n-x"), QVersionNumber({2, 1, 0})};
    service->LaunchUpdater(staging);
    ASSERT_EQ(launcher->Calls.size(), 1);
    EXPECT_EQ(launcher->Calls[0].Program, staging.RunnerExePath);
    EXPECT_EQ(launcher->Calls[0].Arguments,
              (QStringList{QStringLiteral("--parent-pid=4242"), QStringLiteral("--extracted-dir=/d/Updates/2.1.0/extracted"),
                           QStringLiteral("--install-dir=/opt/my \"odd\" install\n-x"), QStringLiteral("--launch-after=Pelagon-dev")}));
    // A launcher that reports failure has to surface as an exception and must not pass silently.
    launcher->FailWith = QStringLiteral("no such file");
    EXPECT_THROW(service->LaunchUpdater(staging), UpdateError);
}

TEST_F(UpdateStagingTest, CleanupRemovesEveryStagingFolderButKeepsTheLogAndFollowsNoLink)
{
    const QString updates = data + QStringLiteral("/Updates");
    ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/2.0.0/runner")));
    ASSERT_TRUE(QDir().mkpath(updates + QStringLiteral("/2.1.0/extracted/deep")));
    ASSERT_TRUE(UpdateTest::WriteFile(updates + QStringLiteral("/updater.log"), "log"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(UpdateTest::WriteFile(outside + QStringLiteral("/keep"), "k"));
    // The link sits among the version folders but leads out of Updates. A recursive removal that
    // followed it would delete the keep file checked below.
    ASSERT_TRUE(QFile::link(outside, updates + QStringLiteral("/linked")));
    UpdateService::CleanupOldStagingDirs();
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/2.0.0")));
    EXPECT_FALSE(QFileInfo::exists(updates + QStringLiteral("/2.1.0")));
    EXPECT_TRUE(QFileInfo::exists(updates + QStringLiteral("/updater.log")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
    // No Updates folder at all is nothing to do.
    ASSERT_TRUE(QDir(updates).removeRecursively());
    // Nothing is asserted afterwards; the check is that the call returns without throwing.
    UpdateService::CleanupOldStagingDirs();
}

TEST(UpdatePackageExtractorTest, RefusesBombsOddNamesAndKeepsOnlyPlainPermissionBits)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("p.zip"));
    // Empties the target before each run, so no check can pass on files from an earlier one. The
    // zip path is reused, and the cancellation check at the end reads whatever archive was written
    // last.
    const auto extract = [&](const QList<ZipEntry>& entries, qint64 limit) {
        const QString target = dir.filePath(QStringLiteral("out"));
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        EXPECT_TRUE(UpdateTest::WriteZip(zip, entries));
        UpdatePackageExtractor::Extract(zip, target, {}, std::nullopt, limit);
        return target;
    };
    // Declared sizes past the limit, one entry or many.
    EXPECT_THROW(extract({{"a", QByteArray(4096, '\0'), Plain}}, 4000), UpdateError);
    // Each entry fits the limit by itself, but 3000 + 3000 = 6000 exceeds 4000, so the sum is what
    // counts.
    EXPECT_THROW(extract({{"a", QByteArray(3000, '\0'), Plain}, {"b", QByteArray(3000, '\0'), Plain}}, 4000), UpdateError);
    EXPECT_EQ(UpdatePackageExtractor::MaxTotalBytes, qint64(1) << 30);
    // A name that is not UTF-8; an entry that names no file.
    EXPECT_THROW(extract({{".", "x", Plain}}, 1 << 20), UpdateError);
    ASSERT_TRUE(UpdateTest::WriteZip(zip, {{"badX", "x", Plain}}));
    QByteArray raw = UpdateTest::ReadFile(zip);
    // The replacement is also four bytes long, so the name lengths and offsets in the zip stay
    // valid and the name is the only thing wrong. The byte 0xff never occurs in UTF-8.
    raw.replace("badX", "bad\xff"); // in the local and the central header alike
    ASSERT_TRUE(UpdateTest::WriteFile(zip, raw));
    EXPECT_THROW(UpdatePackageExtractor::Extract(zip, dir.filePath(QStringLiteral("out")), {}), UpdateError);

    // setuid, setgid and sticky never survive; a later entry of the same name wins.
    const QString out
        = extract({{"tool", "first", S_IFREG | 07755}, {"sub/./x", "x", Plain}, {"tool", "second", S_IFREG | 06750}}, 1 << 20);
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(out + QStringLiteral("/tool")).constData(), &st), 0);
    // Mode and contents both come from the second entry: 06750 without its set-id bits is 0750,
    // whereas the first would have given 0755.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(UpdateTest::ReadFile(out + QStringLiteral("/tool")), QByteArray("second"));
    // The dot segment is dropped, and sub is created although the package has no entry for it.
    EXPECT_EQ(UpdateTest::ReadFile(out + QStringLiteral("/sub/x")), QByteArray("x"));

    CancellationSource cancelled;
    cancelled.cancel();
    // The archive is the good one just unpacked, so the cancelled token is the only reason to
    // stop.
    EXPECT_THROW(UpdatePackageExtractor::Extract(zip, out, cancelled.token()), OperationCanceledError);
    EXPECT_THROW(UpdatePackageExtractor::Extract(dir.filePath(QStringLiteral("missing.zip")), out, {}), UpdateError);
}

TEST(LinuxDetachedLauncherTest, StartsTheProgramInASessionOfItsOwnAndReportsAMissingOne)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("probe.sh"));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The script reads its own process group and session from /proc and adds its pid. It writes to
    // a temporary name and renames it, so the loop below never finds a half-written file.
    ASSERT_TRUE(UpdateTest::WriteFile(script,
                                      "#!/bin/sh\nread -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                                      "echo \"$sid $pgrp\" > \"$1.tmp\"; echo $$ >> \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n"));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    LinuxDetachedLauncher launcher;
    QString error;
    ASSERT_TRUE(launcher.StartDetached(script, {out}, error)) << error.toStdString();
    // The launcher does not wait for the program, so the result is polled for at most 100 times 50
    // ms, about five seconds.
    for (int i = 0; i < 100 && !QFileInfo::exists(out); ++i)
        QThread::msleep(50);
    const QList<QByteArray> lines = UpdateTest::ReadFile(out).split('\n');
    ASSERT_GE(lines.size(), 2);
    const QList<QByteArray> ids = lines[0].simplified().split(' ');
    const QByteArray pid = lines[1].trimmed();
    ASSERT_EQ(ids.size(), 2);
    // A session and process group of its own, but not their leader: it can never
    // take a controlling terminal.
    EXPECT_NE(ids[0].toLongLong(), qint64(::getsid(0)));
    // A session has the id of the process that created it. Group and session being equal while the
    // pid differs means that another process created both and the program was started inside them.
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_NE(pid, ids[0]);

    EXPECT_FALSE(launcher.StartDetached(dir.filePath(QStringLiteral("missing")), {}, error));
    EXPECT_FALSE(error.isEmpty());
    // A relative program path is refused; callers have to pass a full one.
    EXPECT_FALSE(launcher.StartDetached(QStringLiteral("relative"), {}, error));
}

} // namespace
