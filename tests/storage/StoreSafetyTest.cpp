// What must never happen to the user's stored files: leftovers of killed
// writers piling up, a file that failed to load being replaced before a copy of
// it exists, files taken away from the user by a run as root, writes through
// planted symlinks, a good export destroyed by a bad one.
#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/FolderOwner.h"
#include "storage/IoError.h"
#include "storage/PresetExportService.h"
#include "storage/PresetPaths.h"
#include "storage/SettingsService.h"
#include "storage/UnreadableFileKeeper.h"

#include "StorageTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace StorageTest;

namespace {

// The folder owner the root-only test hands the data folder to. It only has to differ from root,
// and chown takes bare numbers, so no such account is needed.
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// Names without their folder. QDir::System is left out, so a dangling link is not listed. A folder
// that does not exist gives an empty list, the same as a folder without leftovers.
QStringList temporaries(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
}

// The target's own name, a dot, 32 copies of the digit and ".tmp", so 'a' gives
// "servers.json.aaaa….tmp". The sweep test relies on the store taking this form for its own, while
// "servers.json.backup.tmp" is left alone.
QString temporaryOf(const QString& target, char digit)
{
    return target + QLatin1Char('.') + QString(32, QLatin1Char(digit)) + QStringLiteral(".tmp");
}

// Sets access and modification time one hour back, which is beyond the sweep age. A failed
// assertion here returns from this helper only: the test is marked as failed but runs on.
void makeOld(const QString& path)
{
    const struct timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// lstat describes a link itself and not what it points at, so comparing inodes also shows whether
// a planted link was replaced.
struct stat statOf(const QString& path)
{
    struct stat st
    {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// A real write failure without a full disk: writes past the limit fail (EFBIG)
// in every thread of this process while it is in place.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns EFBIG instead, which the code under test can handle. The signal stays ignored
        // after the limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the
        // soft one again without special rights.
        const struct rlimit limit
        {
            bytes, m_old.rlim_max
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifting the limit at the end of a scope lets the same test go on to show what happens once
    // there is space again.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    struct rlimit m_old
    {};
};

// Entries differ by index: prefix "s" and count 2 give s0 at server0.example and s1 at
// server1.example. The count also sets the size of the stored file, which the tests with a 64 KiB
// limit depend on.
SettingsService::ServerList makeServers(int count, const QString& prefix)
{
    SettingsService::ServerList servers;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(prefix + QString::number(i));
        s->SetHost(QStringLiteral("server%1.example").arg(i));
        s->SetPort(443);
        s->SetProtocol(QStringLiteral("trojan"));
        s->SetPassword(QStringLiteral("secret-%1").arg(i));
        servers.append(s);
    }
    return servers;
}

// Gives each test a store of its own inside a temporary folder. The path overrides and the region
// provider are static state, so they are set before the store is built and cleared after it is
// gone.
class StoreSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        data = root.filePath(QStringLiteral("Pelagon"));
        // Must come before the store is constructed, because the constructor already sweeps the
        // data folder for leftovers.
        AppPaths::SetDataDirectoryForTesting(data);
        AppPaths::SetInstallDirectoryForTesting(root.filePath(QStringLiteral("install")));
        QDir().mkpath(root.filePath(QStringLiteral("install")));
        SettingsService::SetHomeRegionProvider([] { return QStringLiteral("DE"); });
        service = std::make_unique<SettingsService>();
    }
    void TearDown() override
    {
        // The store goes first, while the paths still lead into the temporary folder. Clearing the
        // overrides earlier would let a store that is still alive see the real locations.
        service.reset();
        SettingsService::SetHomeRegionProvider({});
        AppPaths::SetDataDirectoryForTesting({});
        AppPaths::SetInstallDirectoryForTesting({});
    }

    // Declared first and so destroyed last: the folder is removed only after the members that work
    // inside it.
    QTemporaryDir root;
    QString data;
    std::unique_ptr<SettingsService> service;
};

// --- leftover temporary files -------------------------------------------------

TEST_F(StoreSafetyTest, LoadsSweepOnlyStaleUnlockedTemporariesOfTheirStore)
{
    const QString servers = SettingsService::ServersFile();
    WriteBytes(servers, "[]");
    const QString stale = temporaryOf(servers, 'a');
    const QString young = temporaryOf(servers, 'b');
    const QString live = temporaryOf(servers, 'c');
    const QString otherStore = temporaryOf(SettingsService::SettingsFile(), 'd');
    const QString notOurs = servers + QStringLiteral(".backup.tmp");
    for (const QString& f : {stale, young, live, otherStore, notOurs})
        WriteBytes(f, "credentials");
    // The young file keeps its fresh times. That is its only difference from the stale one, so its
    // survival shows that age counts.
    for (const QString& f : {stale, live, otherStore, notOurs})
        makeOld(f);
    // A writer that is still at work holds a lock on its file, however old it looks.
    const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    // A flock belongs to one opening of the file, not to the process. The store opening the same
    // file again in this process therefore meets the lock just as it would meet another program's.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(young)) << "younger than the sweep age";
    EXPECT_TRUE(QFileInfo::exists(live)) << "held by a live writer";
    EXPECT_TRUE(QFileInfo::exists(otherStore)) << "another store's load sweeps that one";
    EXPECT_TRUE(QFileInfo::exists(notOurs)) << "not a name the atomic write makes";

    // There is no settings file at this point, so this also shows that the sweep does not depend
    // on the store's file being there.
    Await(service->LoadSettingsAsync());
    EXPECT_FALSE(QFileInfo::exists(otherStore));
    ::close(liveFd);

    // The start of the program (the store's construction) sweeps the whole folder.
    const QString profile = temporaryOf(AppPaths::TunProfileFile(), 'e');
    const QString recent = temporaryOf(AppPaths::RecentConnectionsFile(), 'f');
    WriteBytes(profile, "x");
    WriteBytes(recent, "x");
    makeOld(profile);
    makeOld(recent);
    // The close above released the lock, so nothing but its age now decides about this file.
    makeOld(live);
    // The checks follow at once, so the sweep has to be finished when the constructor returns.
    SettingsService restarted;
    EXPECT_FALSE(QFileInfo::exists(profile));
    EXPECT_FALSE(QFileInfo::exists(recent));
    EXPECT_FALSE(QFileInfo::exists(live)) << "its writer is gone";
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
}

// The limit is far below the 64 KiB of content, so the failure comes in the middle of the write,
// when the temporary file already exists. The old target must survive because it is replaced only
// by a complete file.
TEST_F(StoreSafetyTest, AFailedWriteRemovesItsTemporaryFile)
{
    const QString target = SettingsService::ServersFile();
    WriteBytes(target, "old");
    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(AtomicFile::WriteAllBytes(target, QByteArray(64 * 1024, 'x')), IoError);
    }
    EXPECT_EQ(ReadBytes(target), QByteArray("old"));
    EXPECT_TRUE(temporaries(data).isEmpty());
}

// Every way of saving tells the observer whether the change was stored, and
// the failure still reaches the caller as before.
TEST_F(StoreSafetyTest, EverySaveTellsItsObserverWhetherTheChangeWasStored)
{
    // One entry for each call of the observer: the path, and the failure text or nothing when the
    // change was stored.
    QList<std::pair<QString, std::optional<QString>>> told;
    service->SetWriteObserver([&told](const QString& path, const std::optional<QString>& failure) { told.append({path, failure}); });
    auto settings = Await(service->LoadSettingsAsync());
    const SettingsService::ServerList servers = makeServers(3, QStringLiteral("s"));
    const QString settingsFile = SettingsService::SettingsFile();
    const QString serversFile = SettingsService::ServersFile();
    const struct
    {
        const char* name;
        std::function<void()> save;
        QString path;
    } saves[] = {
        {"settings", [&] { Await(service->SaveSettingsAsync(settings)); }, settingsFile},
        {"settings at exit", [&] { service->SaveSettings(settings); }, settingsFile},
        {"servers", [&] { Await(service->SaveServersAsync(servers)); }, serversFile},
        {"servers in slices", [&] { Await(service->SaveServersInSlicesAsync(servers)); }, serversFile},
    };
    // Each way of saving runs twice, first failing and then succeeding, so a success must not
    // carry over the failure reported before it. The list is cleared each time, and exactly one
    // report is expected for each save.
    for (const auto& c : saves) {
        told.clear();
        {
            // Eight bytes are fewer than either file needs, so every one of these saves fails.
            FileSizeLimit limit(8);
            EXPECT_THROW(c.save(), IoError) << c.name;
        }
        ASSERT_EQ(told.size(), 1) << c.name;
        EXPECT_EQ(told[0].first, c.path) << c.name;
        ASSERT_TRUE(told[0].second.has_value()) << c.name;
        EXPECT_EQ(*told[0].second, QStringLiteral("File too large")) << c.name << ": the system's words, not the temporary file's name";

        told.clear();
        c.save();
        ASSERT_EQ(told.size(), 1) << c.name;
        EXPECT_EQ(told[0].first, c.path) << c.name;
        EXPECT_FALSE(told[0].second.has_value()) << c.name;
    }
    // The observer refers to a local list, while the store lives until TearDown. Detaching it
    // keeps a later write from reaching a list that no longer exists.
    service->SetWriteObserver({});
}

// A child saving a few thousand servers is killed at random moments: every load
// after it gives one complete generation, and loads leave no stale temporaries.
TEST_F(StoreSafetyTest, KilledSaverLeavesACompleteGenerationAndNoStaleTemporaries)
{
    const QString program = TestEnvironment::TestProgramsDir() + QStringLiteral("/server_saver");
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    constexpr int count = 1500;
    auto* random = QRandomGenerator::global();
    int sawTemporaries = 0;
    for (int i = 0; i < 30; ++i) {
        QProcess saver;
        saver.start(program, {data, QString::number(count)});
        ASSERT_TRUE(saver.waitForStarted());
        // Round 0 has to wait for "ready", since no complete file exists before it. Odd rounds
        // wait too. Even rounds from 2 on may be killed before their first save lands, and then
        // the generation of an earlier round must still load.
        if (i == 0 || i % 2 == 1) {
            ASSERT_TRUE(saver.waitForReadyRead(10000)) << "the first save must land";
        }
        QThread::usleep(random->bounded(0, 60000));
        ::kill(pid_t(saver.processId()), SIGKILL);
        // Waiting until the child has ended makes sure its file locks are released; a temporary
        // file still locked would survive the sweep.
        saver.waitForFinished();

        const QStringList left = temporaries(data);
        // Counted but not asserted, because a kill can fall between two writes and leave nothing
        // behind.
        sawTemporaries += int(left.size());
        for (const QString& name : left)
            makeOld(QDir(data).filePath(name)); // as if the kill were long ago

        const SettingsService::ServerList loaded = Await(service->LoadServersAsync());
        ASSERT_EQ(loaded.size(), count) << "kill " << i;
        ASSERT_FALSE(service->ServersUnreadable());
        // The saver names its entries "g7-0", "g7-1" and so on. The part before the dash, "g7",
        // must be the same in the whole list, and the index must match the position; anything else
        // means a mix of two saves.
        const QString generation = loaded.first()->Name()->section(QLatin1Char('-'), 0, 0);
        for (int k = 0; k < count; ++k)
            ASSERT_EQ(loaded[k]->Name(), generation + QLatin1Char('-') + QString::number(k)) << "kill " << i << ": mixed";
        ASSERT_TRUE(temporaries(data).isEmpty()) << "kill " << i;
    }
    RecordProperty("TemporariesLeftByKills", sawTemporaries);
}

// --- a servers.json that fails to load ------------------------------------------

TEST_F(StoreSafetyTest, UnloadableServersAreNotReplacedUntilACompleteCopyIsKept)
{
    const QString path = SettingsService::ServersFile();
    Await(service->SaveServersAsync(makeServers(1200, QStringLiteral("mine "))));
    QByteArray bytes = ReadBytes(path);
    bytes.chop(100); // truncated: 1,199 readable servers that must not be lost
    WriteBytes(path, bytes);
    // The file must be larger than the limit below, or the copy would succeed and the refusal
    // would not be tested.
    ASSERT_GT(bytes.size(), 64 * 1024);

    {
        FileSizeLimit full(64 * 1024); // the disk is full
        EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
        EXPECT_TRUE(service->ServersUnreadable());
        EXPECT_TRUE(keptCopies(path).isEmpty()) << "a partial copy never passes for a backup";
        // Caught by hand because the message matters: the save must fail for want of a copy, not
        // merely because writing failed.
        try {
            Await(service->SaveServersAsync(makeServers(1, QStringLiteral("new "))));
            ADD_FAILURE() << "the save must be refused";
        } catch (const IoError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("no copy"))) << e.message().toStdString();
        }
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_TRUE(keptCopies(path).isEmpty());
        EXPECT_TRUE(temporaries(data).isEmpty());
    }

    // Space came back: the save first keeps the whole file, then goes ahead.
    Await(service->SaveServersAsync(makeServers(1, QStringLiteral("new "))));
    // Exactly one copy: the attempts that failed under the limit left nothing, and the save that
    // succeeded made one.
    const QStringList copies = keptCopies(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(ReadBytes(QDir(data).filePath(copies.first())), bytes);
    EXPECT_EQ(Await(service->LoadServersAsync()).size(), 1);
    EXPECT_FALSE(service->ServersUnreadable());
}

// What is in the stored file's place.
enum class InPlace
{
    Folder,
    // The owner may write but not read, so the file could be overwritten although its contents
    // cannot be saved first.
    NoReadPermission,
    // Reading these would wait for a writer for good, or never end.
    Fifo,
    LinkToDevZero,
};

struct UnreadableCase
{
    const char* name;
    InPlace what;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.name;
}

// Puts each kind of unreadable object in the place of a stored file. No copy of its contents can
// be kept, so the store has to leave it where it is.
class UnreadableAsBytes
    : public StoreSafetyTest
    , public ::testing::WithParamInterface<UnreadableCase>
{
protected:
    // A failed assertion or a skip in here leaves only this method, so callers test IsSkipped()
    // before they go on.
    void makeUnreadable(const QString& path)
    {
        switch (GetParam().what) {
        case InPlace::Folder:
            // The inner folder makes the one at the path non-empty, so a simple remove cannot
            // clear it away.
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
            break;
        case InPlace::NoReadPermission:
            if (::geteuid() == 0)
                GTEST_SKIP() << "root reads files without read permission";
            WriteBytes(path, "{\"LocalMixedPort\": 1}");
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
            break;
        case InPlace::Fifo:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case InPlace::LinkToDevZero:
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        }
    }

    // Removing the link or the fifo takes away only the name, so /dev/zero is not touched. The
    // folder has contents and needs the recursive removal.
    void repair(const QString& path)
    {
        if (GetParam().what == InPlace::Folder)
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
};

// A refused settings save returns false, where a refused servers save throws. Both the fallback
// object and fresh settings are tried, so the refusal must depend on the file in place and not
// only on the flag of the object being saved.
TEST_P(UnreadableAsBytes, SettingsStayInPlaceFlaggedAndAreReadAgain)
{
    const QString path = SettingsService::SettingsFile();
    makeUnreadable(path);
    if (IsSkipped())
        return;
    const struct stat before = statOf(path);

    auto fallback = Await(service->LoadSettingsAsync());
    EXPECT_TRUE(fallback->IsFailedLoadFallback);
    EXPECT_FALSE(Await(service->SaveSettingsAsync(fallback)));
    EXPECT_FALSE(Await(service->SaveSettingsAsync(std::make_shared<AppSettings>())))
        << "nothing replaces a file no copy of which could be kept";
    // An atomic write would put a new file with another inode here, so an equal inode shows that
    // nothing was swapped in.
    EXPECT_EQ(statOf(path).st_ino, before.st_ino) << "left untouched in its place";
    EXPECT_TRUE(keptCopies(path).isEmpty());
    EXPECT_TRUE(Await(service->LoadSettingsAsync())->IsFailedLoadFallback) << "read again";

    // Readable again (the user repaired it): the next load reads it.
    repair(path);
    WriteBytes(path, "{\"LocalMixedPort\": 1234}");
    auto loaded = Await(service->LoadSettingsAsync());
    EXPECT_FALSE(loaded->IsFailedLoadFallback);
    EXPECT_EQ(loaded->LocalMixedPort, 1234);
}

// Both the read ahead and the load must return without hanging, even for the fifo and the endless
// device. The second load must report the failure again and not pass the empty list off as the
// stored one.
TEST_P(UnreadableAsBytes, ServersStayInPlaceAndSavesAreRefused)
{
    const QString path = SettingsService::ServersFile();
    makeUnreadable(path);
    if (IsSkipped())
        return;
    const struct stat before = statOf(path);

    // The start's read ahead meets the file first.
    service->ReadServersAhead();
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_TRUE(service->ServersUnreadable());
    EXPECT_THROW(Await(service->SaveServersAsync(makeServers(1, QStringLiteral("x")))), IoError);
    EXPECT_EQ(statOf(path).st_ino, before.st_ino);
    EXPECT_TRUE(keptCopies(path).isEmpty());
    EXPECT_TRUE(Await(service->LoadServersAsync()).isEmpty());
    EXPECT_TRUE(service->ServersUnreadable());
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// Four cases with two tests each give eight tests.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableAsBytes,
                         ::testing::Values(UnreadableCase{"folderInPlace", InPlace::Folder},
                                           UnreadableCase{"noPermission", InPlace::NoReadPermission},
                                           UnreadableCase{"fifoInPlace", InPlace::Fifo},
                                           UnreadableCase{"linkToDevZero", InPlace::LinkToDevZero}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- symlinks beside the store ----------------------------------------------------

TEST_F(StoreSafetyTest, KeptCopyNeverGoesThroughADanglingSymlink)
{
    const QString path = SettingsService::ServersFile();
    WriteBytes(path, "[{\"Name\": \"my server\", \"Port\": 4");
    // Links at every name the copy could take in the next seconds, pointing at a victim.
    const QString victim = root.filePath(QStringLiteral("victim"));
    // The copy's name carries the time to the second. Starting at 10:00:00, the loop takes the
    // names ending in 100000 to 100003, so a keeper that runs within those seconds finds its first
    // choice occupied.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList links;
    for (int s = 0; s < 4; ++s) {
        const QString link = path + QStringLiteral(".unreadable-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The victim does not exist, so an existence check that follows links calls the name free,
        // and a plain create through the link would make the victim.
        ASSERT_TRUE(QFile::link(victim, link));
        links.append(link);
    }

    const QString copy = UnreadableFileKeeper::Keep(path);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_FALSE(links.contains(copy));
    EXPECT_TRUE(S_ISREG(statOf(copy).st_mode));
    EXPECT_EQ(ReadBytes(copy), ReadBytes(path));
    EXPECT_FALSE(QFileInfo::exists(victim)) << "nothing was written through a link";
    EXPECT_EQ(UnreadableFileKeeper::Keep(path), copy) << "the identical copy is reused";
}

// --- ownership when running as root ----------------------------------------------

TEST_F(StoreSafetyTest, WritesAsRootKeepTheFolderOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    // The store is rebuilt after the change of owner, so that its construction already sees the
    // folder as the other user's.
    service.reset();
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_EQ(::chown(QFile::encodeName(data).constData(), kOtherUid, kOtherGid), 0);
    service = std::make_unique<SettingsService>();

    auto expectOwned = [](const QString& path, unsigned mode) {
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, kOtherUid) << path.toStdString();
        EXPECT_EQ(st.st_gid, kOtherGid) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, mode) << path.toStdString();
    };
    EXPECT_TRUE(Await(service->SaveSettingsAsync(std::make_shared<AppSettings>())));
    Await(service->SaveServersAsync(makeServers(2, QStringLiteral("s"))));
    expectOwned(SettingsService::SettingsFile(), 0600);
    expectOwned(SettingsService::ServersFile(), 0600);

    // Replacing a file root took earlier gives it back.
    ASSERT_EQ(::chown(QFile::encodeName(SettingsService::ServersFile()).constData(), 0, 0), 0);
    Await(service->SaveServersAsync(makeServers(3, QStringLiteral("s"))));
    expectOwned(SettingsService::ServersFile(), 0600);

    // New folders and kept copies too.
    AppPaths::CreatePrivateDirectory(AppPaths::ProfilesDirectory() + QStringLiteral("/deeper"));
    // One call for the inner folder has to leave both levels private and with the right owner, not
    // just the last one.
    expectOwned(AppPaths::ProfilesDirectory(), 0700);
    expectOwned(AppPaths::ProfilesDirectory() + QStringLiteral("/deeper"), 0700);
    WriteBytes(SettingsService::SettingsFile(), "{broken");
    // Loading the broken settings is what makes the kept copy whose owner is checked next.
    Await(service->ReloadAsync());
    const QStringList copies = keptCopies(SettingsService::SettingsFile());
    ASSERT_EQ(copies.size(), 1);
    expectOwned(QDir(data).filePath(copies.first()), 0600);

    // A folder of root's own stays root's.
    QTemporaryDir rootsOwn;
    const QString rootFile = rootsOwn.filePath(QStringLiteral("f.json"));
    AtomicFile::WriteAllBytes(rootFile, "{}");
    EXPECT_EQ(statOf(rootFile).st_uid, 0u);
}

// --- preset export -------------------------------------------------------------

TEST_F(StoreSafetyTest, ExportNeverDestroysAnEarlierExport)
{
    PresetExportService exporter(*service);
    Await(service->SaveServersAsync(makeServers(500, QStringLiteral("exported "))));
    EXPECT_EQ(Await(exporter.ExportAsync()), PresetPaths::ImportDirectory());
    const QByteArray earlierServers = ReadBytes(PresetPaths::ImportServersFile());
    const QByteArray earlierSettings = ReadBytes(PresetPaths::ImportSettingsFile());
    // These 500 servers already exceed the 64 KiB limit used at the end, so the export of 900 is
    // certain to hit it.
    ASSERT_GT(earlierServers.size(), 64 * 1024);

    // The store cannot read its servers: nothing is written.
    QByteArray broken = ReadBytes(SettingsService::ServersFile());
    // Cutting the end off leaves the JSON unclosed, so the whole file fails to load.
    broken.chop(10);
    WriteBytes(SettingsService::ServersFile(), broken);
    try {
        Await(exporter.ExportAsync());
        ADD_FAILURE() << "the export must fail";
    } catch (const IoError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("servers.json"))) << e.message().toStdString();
    }
    EXPECT_EQ(ReadBytes(PresetPaths::ImportServersFile()), earlierServers);
    EXPECT_EQ(ReadBytes(PresetPaths::ImportSettingsFile()), earlierSettings);

    // Nor when the settings cannot be read.
    Await(service->SaveServersAsync(makeServers(2, QStringLiteral("new "))));
    // The servers were just saved again and are readable, so the unreadable settings alone must
    // stop this export.
    WriteBytes(SettingsService::SettingsFile(), "{broken");
    Await(service->ReloadAsync());
    EXPECT_THROW(Await(exporter.ExportAsync()), IoError);
    EXPECT_EQ(ReadBytes(PresetPaths::ImportServersFile()), earlierServers);
    // Removing the broken file and reloading clears the failed state. The next failure can then
    // come only from the size limit.
    QFile::remove(SettingsService::SettingsFile());
    Await(service->ReloadAsync());

    // A full disk during the export leaves the earlier export whole.
    Await(service->SaveServersAsync(makeServers(900, QStringLiteral("bigger "))));
    {
        FileSizeLimit full(64 * 1024);
        EXPECT_THROW(Await(exporter.ExportAsync()), IoError);
    }
    EXPECT_EQ(ReadBytes(PresetPaths::ImportServersFile()), earlierServers);
    EXPECT_TRUE(temporaries(PresetPaths::ImportDirectory()).isEmpty());
}

// --- what the stored settings keep exactly ---------------------------------------

class TimeZoneOverride
{
public:
    // The old state is read in the initializers, before the body changes the variable.
    explicit TimeZoneOverride(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // tzset makes the C library take up the new zone; without it, local times could still
        // follow the old one.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZoneOverride()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    // Tells a variable that was not set from one set to an empty text, so that the destructor
    // restores exactly what was there.
    bool m_had;
    QByteArray m_old;
};

// In this zone the clock jumps from 02:00 to 03:00 on the day used here, so 02:30 does not exist
// as a local time. It must be written back as 02:30 with +01:00, the offset before the jump, and
// not moved to 03:30. The null among the rule values must also stay null, neither dropped nor
// turned into text.
TEST_F(StoreSafetyTest, SettingsKeepNullRuleValuesAndTimesInADaylightSavingGap)
{
    // Must stand before the load, because the stored time has no offset and is read in the local
    // zone.
    TimeZoneOverride berlin("Europe/Berlin");
    WriteBytes(SettingsService::SettingsFile(),
               R"({"CustomRules": [{"Type": "ip", "ip": ["10.0.0.0/8", null]}],
                   "Subscriptions": [{"Id": "0123456789abcdef0123456789abcdef", "LastUpdated": "2025-03-30T02:30:00"}]})");
    auto settings = Await(service->LoadSettingsAsync());
    ASSERT_FALSE(settings->IsFailedLoadFallback);
    EXPECT_TRUE(Await(service->SaveSettingsAsync(settings)));
    const QByteArray written = ReadBytes(SettingsService::SettingsFile());
    // Compares the exact text, so the CRLF line ends and the indentation are checked along with
    // the null.
    EXPECT_TRUE(written.contains("\"ip\": [\r\n        \"10.0.0.0/8\",\r\n        null\r\n      ]")) << written.constData();
    EXPECT_TRUE(written.contains("\"LastUpdated\": \"2025-03-30T02:30:00+01:00\"")) << written.constData();
}

// --- the three code-read items of the store -------------------------------------

TEST_F(StoreSafetyTest, EntriesWithoutIdsGetStableIdsSavedBackOnce)
{
    const QString path = SettingsService::ServersFile();
    // One entry with a usable id, then one without the key, one with a blank id and one with null.
    // The last three must all be given new ids.
    WriteBytes(path,
               "[{\"Id\": \"0123456789abcdef0123456789abcdef\", \"Name\": \"a\"}, {\"Name\": \"b\"},"
               " {\"Id\": \"  \", \"Name\": \"c\"}, {\"Id\": null, \"Name\": \"d\"}]");
    const auto first = Await(service->LoadServersAsync());
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0]->Id(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    // New ids that were not stored would differ on this load, so equal ids show that the first
    // load's choice was kept.
    const auto second = Await(service->LoadServersAsync());
    ASSERT_EQ(second.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(second[i]->Id(), first[i]->Id()) << i;

    // Saved back once: a load of a file whose entries all have ids writes nothing.
    const struct stat saved = statOf(path);
    Await(service->LoadServersAsync());
    EXPECT_EQ(statOf(path).st_ino, saved.st_ino);
}

// Calls the last step of the write directly, with the target already there, to produce the race
// without needing two processes.
TEST_F(StoreSafetyTest, AWriteThatLosesTheRaceForANewFileStillLands)
{
    const QString target = SettingsService::ServersFile();
    // Plants a finished temporary file under a name of the atomic write's form, as it would be
    // just before the move.
    auto temporary = [&](char d, const QByteArray& content) {
        const QString t = temporaryOf(target, d);
        WriteBytes(t, content);
        return t;
    };
    // Another writer of ours created the file between the test for it and the move.
    WriteBytes(target, "theirs");
    AtomicFile::MoveToNewTarget(temporary('1', "ours"), target);
    EXPECT_EQ(ReadBytes(target), QByteArray("ours"));
    EXPECT_TRUE(temporaries(data).isEmpty());

    // A symlink that appeared there is never replaced, nor written through.
    QFile::remove(target);
    const QString victim = root.filePath(QStringLiteral("victim"));
    ASSERT_TRUE(QFile::link(victim, target));
    const QString t = temporary('2', "ours");
    // The link dangles, so the victim would come into being if the move wrote through it. The call
    // has to fail and leave the link in place.
    EXPECT_THROW(AtomicFile::MoveToNewTarget(t, target), IoError);
    EXPECT_TRUE(QFileInfo(target).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(victim));
}

} // namespace
