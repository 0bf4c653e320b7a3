/*
 * Checks how the desktop's proxy setting is taken over for a session and given back afterwards. A
 * set remembers what each place held, writes a manual proxy and a bypass list, and claims
 * ownership of the server; a clear compares each value with what was written, restores or removes
 * the ones that still match, and leaves the user's changes. The rules are tried on an in-memory
 * store first, then on real GNOME settings and the KDE file. A record file carries ownership over
 * a killed run, so that the next run can finish the clear.
 */
#include "system/SystemProxyService.h"

#include "fakes/FakeProxySettingsStore.h"
#include "platform/IProcessWatch.h"
#include "platform/linux/LinuxProxySettingsStore.h"
#include "support/DesktopOverride.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>

namespace {

const QString kOurs = QStringLiteral("127.0.0.1:10808");

// The service is reached through static calls that go to one installed instance. Each test starts
// with a new fake store, and TearDown takes the instance out again so that the next test does not
// inherit its ownership.
class SystemProxyServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { use(std::make_shared<FakeProxySettingsStore>()); }
    void TearDown() override { SystemProxyService::Install(nullptr); }

    // Swaps store and service together, so that `store` is the one behind the static calls. A test
    // that installs a service by itself leaves this member pointing at a store which that service
    // does not use.
    void use(std::shared_ptr<FakeProxySettingsStore> s)
    {
        store = std::move(s);
        SystemProxyService::Install(std::make_shared<SystemProxyService>(store));
    }

    std::shared_ptr<FakeProxySettingsStore> store;
};

// Returns the value as gsettings prints it: strings keep their single quotes, as in 'manual',
// while numbers are bare, as in 10808. If the program fails, the result is empty, which matches
// none of the values expected here.
QString GsettingsGet(const QString& schema, const QString& key)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The value must be in the same printed form, so a string needs its inner single quotes. A failed
// ASSERT leaves this function but not the test that called it.
void GsettingsSet(const QString& schema, const QString& key, const QString& value)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    p.waitForFinished(5000);
    ASSERT_EQ(p.exitCode(), 0);
}

bool HaveGsettings()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty();
}

// The user's setting as a fresh desktop has it: a clear puts back what an
// earlier test left there.
void ResetGnomeProxy()
{
    // The host and port keys live in schemas of their own, so those are reset by name beside the
    // main one.
    for (const char* schema : {"org.gnome.system.proxy", "org.gnome.system.proxy.http", "org.gnome.system.proxy.https"}) {
        QProcess p;
        p.start(QStringLiteral("gsettings"), {QStringLiteral("reset-recursively"), QString::fromLatin1(schema)});
        p.waitForFinished(5000);
    }
}

// Waits for a task on this thread's event loop; QCoro's waitFor would never return
// if the task threw.
template <class Task>
void await(Task&& task)
{
    // The task is a by-value parameter and so lives in the coroutine's frame until it has
    // finished. The lambda captures nothing, because a capture would belong to the lambda object
    // and not to the frame.
    auto wrapper = [](Task t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            ADD_FAILURE() << "the task threw";
        }
    };
    QCoro::waitFor(wrapper(std::forward<Task>(task)));
}

} // namespace

TEST_F(SystemProxyServiceTest, SetWritesEveryPlaceAndOwnsTheServer)
{
    use(std::make_shared<FakeProxySettingsStore>(2));
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    for (const auto& place : store->Places) {
        EXPECT_EQ(place.Mode, ProxyMode::Manual);
        EXPECT_EQ(place.Http, kOurs);
        EXPECT_EQ(place.Https, kOurs);
        EXPECT_EQ(place.Override, SystemProxyService::ProxyBypassList);
    }
    // The change is announced once for the whole set, not once per place: two places, one
    // notification.
    EXPECT_EQ(store->NotifyCount, 1);
    EXPECT_EQ(SystemProxyService::Ownership(), kOurs);

    // A second set moves ownership to the new port, so a later clear looks for 20000 and no longer
    // for 10808.
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 20000);
    EXPECT_EQ(store->First().Http, QStringLiteral("127.0.0.1:20000"));
    EXPECT_EQ(SystemProxyService::Ownership(), QStringLiteral("127.0.0.1:20000"));
}

// What the user may have done with the setting during the session, and what
// clearing must leave: only what is still ours goes, pair by pair; the mode goes
// off only while it is still our manual proxy.
TEST_F(SystemProxyServiceTest, ClearRemovesOnlyWhatIsStillOurs)
{
    struct Case
    {
        const char* name;
        QString host;          // what SetProxy was given
        ProxyMode modeAtClear; // what the user left there
        // An empty optional means that the place holds no such value, which is not the same as an
        // empty string.
        NullableString httpAtClear;
        NullableString httpsAtClear;
        ProxyMode modeAfter;
        NullableString httpAfter;
        NullableString httpsAfter;
    };
    const QString user = QStringLiteral("10.0.0.1:3128");
    const QString userPort = QStringLiteral("127.0.0.1:8080");
    const Case cases[] = {
        {"unchanged", QStringLiteral("127.0.0.1"), ProxyMode::Manual, kOurs, kOurs, ProxyMode::Off, std::nullopt, std::nullopt},
        {"differs only in case", QStringLiteral("localhost"), ProxyMode::Manual, QStringLiteral("LOCALHOST:10808"),
         QStringLiteral("LocalHost:10808"), ProxyMode::Off, std::nullopt, std::nullopt},
        {"user chose another proxy", QStringLiteral("127.0.0.1"), ProxyMode::Manual, user, user, ProxyMode::Manual, user, user},
        {"user removed the servers", QStringLiteral("127.0.0.1"), ProxyMode::Manual, std::nullopt, std::nullopt, ProxyMode::Manual,
         std::nullopt, std::nullopt},
        {"user switched to a script", QStringLiteral("127.0.0.1"), ProxyMode::Automatic, kOurs, kOurs, ProxyMode::Automatic, std::nullopt,
         std::nullopt},
        {"user changed only the http port", QStringLiteral("127.0.0.1"), ProxyMode::Manual, userPort, kOurs, ProxyMode::Manual, userPort,
         std::nullopt},
        {"user changed only the https pair", QStringLiteral("127.0.0.1"), ProxyMode::Manual, kOurs, user, ProxyMode::Manual, std::nullopt,
         user},
        {"user switched it off", QStringLiteral("127.0.0.1"), ProxyMode::Off, kOurs, kOurs, ProxyMode::Off, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(std::make_shared<FakeProxySettingsStore>());
        SystemProxyService::SetProxy(c.host, 10808);
        // Writing straight into the fake plays the user, who changes the setting behind the
        // service's back.
        store->First().Mode = c.modeAtClear;
        store->First().Http = c.httpAtClear;
        store->First().Https = c.httpsAtClear;

        SystemProxyService::ClearProxy();
        // Ownership ends even where the user's values were left in place: the clear has done what
        // it may, and there is nothing to try again.
        EXPECT_FALSE(SystemProxyService::Ownership().has_value());
        EXPECT_EQ(store->First().Mode, c.modeAfter);
        EXPECT_EQ(store->First().Http, c.httpAfter);
        EXPECT_EQ(store->First().Https, c.httpsAfter);
        // The place had no bypass list of its own: none again afterwards.
        EXPECT_FALSE(store->First().Override.has_value());
    }
}

TEST_F(SystemProxyServiceTest, EachPlaceIsJudgedOnItsOwn)
{
    use(std::make_shared<FakeProxySettingsStore>(2));
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    // The first place goes to Off and the second keeps Automatic, yet both lose our pairs. A
    // decision shared by all places would get one of the two wrong.
    store->Places[1].Mode = ProxyMode::Automatic; // the user changed only the second toolkit's setting
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->Places[0].Mode, ProxyMode::Off);
    EXPECT_EQ(store->Places[1].Mode, ProxyMode::Automatic);
    EXPECT_FALSE(store->Places[1].Http.has_value());
}

TEST_F(SystemProxyServiceTest, ClearWithoutOwnershipDoesNotTouchTheStore)
{
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->OpenCount, 0);

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    SystemProxyService::ClearProxy();
    // The count after a proper clear is the baseline. Later clears must not even open the store,
    // so a value equal to ours but written by someone else is left alone.
    const int opens = store->OpenCount;
    store->First().Http = kOurs; // set again by someone else
    store->First().Mode = ProxyMode::Manual;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->OpenCount, opens);
    EXPECT_EQ(store->First().Http, kOurs);

    // Nothing installed: the static face touches nothing.
    SystemProxyService::Install(nullptr);
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->OpenCount, opens);
}

// Ownership follows what was achieved. A set that cannot open the store claims nothing, and a
// clear that cannot open or write it gives nothing up, so a later clear can still finish. Dropping
// ownership at the first failure would leave the desktop pointing at a dead port.
TEST_F(SystemProxyServiceTest, AStoreThatCannotBeOpenedOrWrittenKeepsOwnershipForALaterTry)
{
    store->Openable = false;
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    EXPECT_FALSE(store->First().Http.has_value());

    store->Openable = true;
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    store->Openable = false;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(SystemProxyService::Ownership(), kOurs);
    store->Openable = true;
    store->FailWrites = true;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(SystemProxyService::Ownership(), kOurs);
    store->FailWrites = false;
    SystemProxyService::ClearProxy();
    EXPECT_FALSE(store->First().Http.has_value());
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
}

TEST_F(SystemProxyServiceTest, GnomeSettingsTheUserChangedDuringTheSessionStay)
{
    if (!HaveGsettings())
        GTEST_SKIP() << "gsettings is not installed";
    // GSETTINGS_BACKEND=keyfile and a temporary XDG_CONFIG_HOME come from the test main.
    DesktopOverride gnome("GNOME");
    ResetGnomeProxy();
    // Takes the place of the service that SetUp installed over the fake; from here the static
    // calls change real settings through gsettings.
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString proxy = QStringLiteral("org.gnome.system.proxy");
    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    const QString https = QStringLiteral("org.gnome.system.proxy.https");

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(GsettingsGet(https, QStringLiteral("port")), QStringLiteral("10808"));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'none'"));
    // A pair that was taken away reads as an empty host.
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("''"));

    // The user switches to a script (PAC) proxy while the session runs.
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    GsettingsSet(proxy, QStringLiteral("mode"), QStringLiteral("'auto'"));
    GsettingsSet(proxy, QStringLiteral("autoconfig-url"), QStringLiteral("'http://wpad.corp.example/proxy.pac'"));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'auto'"));
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("autoconfig-url")), QStringLiteral("'http://wpad.corp.example/proxy.pac'"));
    // The mode and the pairs are judged apart: the script mode is the user's and stays, while the
    // host still matches what was set and goes.
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("''")) << "our pair goes all the same";

    // The user changes only the http port: the https pair must not stay on our dead port.
    GsettingsSet(proxy, QStringLiteral("mode"), QStringLiteral("'none'"));
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    GsettingsSet(http, QStringLiteral("port"), QStringLiteral("3128"));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("port")), QStringLiteral("3128"));
    EXPECT_EQ(GsettingsGet(https, QStringLiteral("host")), QStringLiteral("''"));
    // Removing a pair resets both keys, the port to 0 as well as the host to empty.
    EXPECT_EQ(GsettingsGet(https, QStringLiteral("port")), QStringLiteral("0"));
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
}

TEST_F(SystemProxyServiceTest, KdeSettingsTheUserChangedDuringTheSessionStay)
{
    DesktopOverride kde("KDE");
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString path = LinuxProxySettingsStore::KdeConfigFile();
    // Opens the file anew at each call, so it sees what the service has written since. A file that
    // cannot be opened reads as empty text.
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The assertion keeps an edit from silently changing nothing, which would let the checks after
    // it pass or fail for the wrong reason. When it fails it leaves the lambda, not the test.
    auto edit = [&](const QString& from, const QString& to) {
        QString text = read();
        ASSERT_TRUE(text.contains(from)) << text.toStdString();
        text.replace(from, to);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };

    // Auto with a script address, set by the user during the session.
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    // ProxyType 1 is the manual proxy and 2 a script. The user's switch changes the type and adds
    // the script's address, and the server lines we wrote stay in the file for the clear to find.
    edit(QStringLiteral("ProxyType=1"), QStringLiteral("ProxyType=2\nProxy Config Script=http://wpad.corp.example/proxy.pac"));
    SystemProxyService::ClearProxy();
    QString text = read();
    EXPECT_TRUE(text.contains(QStringLiteral("ProxyType=2\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Proxy Config Script=http://wpad.corp.example/proxy.pac"))) << text.toStdString();
    // The port is searched for in the whole text, so neither the http nor the https line may be
    // left.
    EXPECT_FALSE(text.contains(QStringLiteral("10808"))) << text.toStdString();

    // Only the http port changed.
    edit(QStringLiteral("ProxyType=2"), QStringLiteral("ProxyType=0"));
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    // KDE separates host and port by a space. The edit changes the port alone, and the http line
    // must then survive whole while the https line, still ours, is removed.
    edit(QStringLiteral("httpProxy=http://127.0.0.1 10808"), QStringLiteral("httpProxy=http://127.0.0.1 3128"));
    SystemProxyService::ClearProxy();
    text = read();
    EXPECT_TRUE(text.contains(QStringLiteral("ProxyType=1\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("httpProxy=http://127.0.0.1 3128"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("httpsProxy="))) << text.toStdString();
}

// The awaitable forms run the outside programs off the UI thread: no call of
// the store, each of which runs gsettings, is made on the thread that awaits.
TEST_F(SystemProxyServiceTest, AwaitableSetAndClearLeaveTheUiThreadFree)
{
    if (!HaveGsettings())
        GTEST_SKIP() << "gsettings is not installed";
    DesktopOverride gnome("GNOME");
    ResetGnomeProxy();

    // Forwards every call to the desktop's store and notes the thread it came on.
    class ThreadNotingStore : public IProxySettingsStore
    {
    public:
        // The counters are raised on worker threads and read on the test's thread, so they are
        // atomic.
        std::atomic<int> Calls{0};
        std::atomic<int> OnUiThread{0};

        // The comma operator calls note() first and then returns the inner store's answer, so the
        // thread is noted even when the inner call fails. The methods below follow the same
        // pattern.
        bool Open() override { return note(), m_inner.Open(); }
        int LocationCount() override { return note(), m_inner.LocationCount(); }
        QString LocationName(int location) override { return note(), m_inner.LocationName(location); }
        std::optional<ProxyMode> ReadMode(int location) override { return note(), m_inner.ReadMode(location); }
        bool WriteMode(int location, ProxyMode mode) override { return note(), m_inner.WriteMode(location, mode); }
        NullableString ReadProxyServer(int location, ProxyScheme scheme) override
        {
            return note(), m_inner.ReadProxyServer(location, scheme);
        }
        bool WriteProxyServer(int location, ProxyScheme scheme, const QString& hostAndPort) override
        {
            return note(), m_inner.WriteProxyServer(location, scheme, hostAndPort);
        }
        bool DeleteProxyServer(int location, ProxyScheme scheme) override { return note(), m_inner.DeleteProxyServer(location, scheme); }
        bool WriteProxyOverride(int location, const QString& bypassList) override
        {
            return note(), m_inner.WriteProxyOverride(location, bypassList);
        }
        NullableString ReadStoredValue(int location, ProxyValue value) override { return note(), m_inner.ReadStoredValue(location, value); }
        bool WriteStoredValue(int location, ProxyValue value, const QString& stored) override
        {
            return note(), m_inner.WriteStoredValue(location, value, stored);
        }
        void NotifyChanged() override { note(), m_inner.NotifyChanged(); }

    private:
        void note()
        {
            ++Calls;
            if (QThread::currentThread() == m_ui)
                ++OnUiThread;
        }
        // Initialised while the object is built, so the store has to be created on the thread that
        // later awaits.
        QThread* const m_ui = QThread::currentThread();
        LinuxProxySettingsStore m_inner;
    };
    // Hides the fixture's member of the same name: the installed service and the counts below both
    // use this store.
    auto store = std::make_shared<ThreadNotingStore>();
    SystemProxyService::Install(std::make_shared<SystemProxyService>(store));

    await(SystemProxyService::SetProxyAsync(QStringLiteral("127.0.0.1"), 10808));
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'manual'"));
    await(SystemProxyService::ClearProxyAsync());

    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'none'"));
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    // Without this check, a count of zero on the UI thread could also mean that the store was not
    // called at all.
    EXPECT_GT(store->Calls.load(), 0);
    EXPECT_EQ(store->OnUiThread.load(), 0) << "the store was called on the UI thread";
}

namespace {

const QString kUserList = QStringLiteral("localhost;::1;intranet.example;*.corp.example");

// Processes by id, as the record's owner check sees them.
class ProcessTable : public IProcessWatch
{
public:
    QMap<qint64, ProcessSnapshot> Processes;
    ProcessSnapshot Look(qint64 processId) override { return Processes.value(processId); }
};

} // namespace

// The user's own bypass list comes back when the proxy goes, unless the user
// changed the list during the session.
TEST_F(SystemProxyServiceTest, ClearPutsTheUsersBypassListBackWhileItIsStillOurs)
{
    struct Case
    {
        const char* name;
        NullableString before;  // the user's list before the session
        NullableString atClear; // none: the list is still ours
        // The second set finds our own list in the place. It must not take that for the user's, or
        // the clear would put back the wrong one.
        bool setTwice;          // a second Set (another port) during the session
        NullableString after;
    };
    const QString edited = QStringLiteral("localhost;edited.example");
    // "no list of the user's" and "emptied by the user" differ: the first must end with no value
    // at all, the second with an empty string, because emptying a list is a choice to be kept.
    const Case cases[] = {
        {"untouched", kUserList, std::nullopt, false, kUserList},
        {"set twice", kUserList, std::nullopt, true, kUserList},
        {"no list of the user's", std::nullopt, std::nullopt, false, std::nullopt},
        {"edited by the user", kUserList, edited, false, edited},
        {"emptied by the user", kUserList, QString(), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(std::make_shared<FakeProxySettingsStore>(2));
        for (auto& place : store->Places)
            place.Override = c.before;
        SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
        if (c.setTwice)
            SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 20000);
        EXPECT_EQ(store->First().Override, SystemProxyService::ProxyBypassList);
        // Changes the first place and not the second, so one clear has to keep an edit in one
        // place and restore the old list in the other.
        if (c.atClear)
            store->First().Override = *c.atClear;

        SystemProxyService::ClearProxy();
        EXPECT_EQ(store->First().Mode, ProxyMode::Off);
        EXPECT_EQ(store->First().Override, c.after);
        // The other place was left alone by the user: its list comes back.
        EXPECT_EQ(store->Places[1].Override, c.before);
    }

    // A list that cannot be read before the set is never "put back".
    use(std::make_shared<FakeProxySettingsStore>());
    store->First().Override = kUserList;
    // The failed read leaves the service without knowledge of the user's list. The clear then
    // keeps the bypass list that was written, since putting back "nothing" would pass off a guess
    // as the user's setting.
    store->FailOverrideReads = true;
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    store->FailOverrideReads = false;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->First().Override, SystemProxyService::ProxyBypassList);
}

// A run killed while it owned the proxy leaves its record; the next run's
// service takes away what is still that run's, by the same rules as a clear.
class SystemProxyLeftoverTest : public SystemProxyServiceTest
{
protected:
    void SetUp() override
    {
        SystemProxyServiceTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        record = folder.filePath(QStringLiteral("system-proxy.json"));
        // The record takes this process's id, so the table needs an entry for it before any
        // service sets the proxy.
        processes->Processes[QCoreApplication::applicationPid()] = {true, QStringLiteral("Pelagon-dev"), 1000, 5000, {}};
        store->First().Override = kUserList;
    }

    // The killed run: it set the proxy under another process id and never cleared it.
    void killedRun()
    {
        // The service goes out of scope at the end without a Clear, and the tests rely on the
        // record and the proxy surviving that, as they would survive a kill.
        auto killed = std::make_shared<SystemProxyService>(store, record, processes);
        killed->Set(QStringLiteral("127.0.0.1"), 10808);
        ASSERT_TRUE(QFile::exists(record));
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        // Puts the id of a process that is not in the table in place of our own. The other fields
        // stay as written, so adding an entry with the same details later makes the owner look
        // alive.
        text.replace(QByteArray::number(QCoreApplication::applicationPid()), QByteArray::number(kKilledPid));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A new service holds no ownership in memory. What it knows about the earlier run comes from
    // the record alone.
    std::shared_ptr<SystemProxyService> nextRun() { return std::make_shared<SystemProxyService>(store, record, processes); }

    static constexpr qint64 kKilledPid = 999999;
    // Each test has its own folder, removed with the fixture, so a record does not reach the next
    // test.
    QTemporaryDir folder;
    QString record;
    std::shared_ptr<ProcessTable> processes = std::make_shared<ProcessTable>();
};

TEST_F(SystemProxyLeftoverTest, TheRecordIsKeptOwnerOnlyWhileTheProxyIsOwned)
{
    auto service = nextRun();
    service->Set(QStringLiteral("127.0.0.1"), 10808);
    ASSERT_TRUE(QFile::exists(record));
    // The mask takes out reading and writing by the owner. Qt also reports the current user's
    // rights as separate User flags, so those are masked too; whatever is left would be a right to
    // execute or a right for group or others, and must be nothing.
    EXPECT_EQ(QFile::permissions(record)
                  & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::Permissions());
    service->Clear();
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(SystemProxyLeftoverTest, TheNextRunClearsWhatIsStillTheKilledRunsAndLeavesTheRest)
{
    struct Case
    {
        const char* name;
        NullableString httpAtStart; // none: still the killed run's
        ProxyMode modeAfter;
        NullableString httpAfter;
        NullableString httpsAfter;
    };
    const QString user = QStringLiteral("proxy.corp.example:3128");
    const Case cases[] = {
        {"still the killed run's", std::nullopt, ProxyMode::Off, std::nullopt, std::nullopt},
        {"the user chose another proxy", user, ProxyMode::Manual, user, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(std::make_shared<FakeProxySettingsStore>());
        store->First().Override = kUserList;
        killedRun();
        if (c.httpAtStart)
            store->First().Http = *c.httpAtStart;

        nextRun()->ClearLeftover();
        EXPECT_EQ(store->First().Mode, c.modeAfter);
        EXPECT_EQ(store->First().Http, c.httpAfter);
        EXPECT_EQ(store->First().Https, c.httpsAfter);
        EXPECT_EQ(store->First().Override, kUserList);
        EXPECT_FALSE(QFile::exists(record));
    }
}

TEST_F(SystemProxyLeftoverTest, AnOwnerThatStillRunsKeepsItsProxy)
{
    killedRun();
    // The same details as recorded under the killed id make the owner count as running. Its proxy
    // is in use, so neither the setting nor the record may change.
    processes->Processes[kKilledPid] = {true, QStringLiteral("Pelagon-dev"), 1000, 5000, {}};
    nextRun()->ClearLeftover();
    EXPECT_EQ(store->First().Mode, ProxyMode::Manual);
    EXPECT_EQ(store->First().Http, kOurs);
    EXPECT_TRUE(QFile::exists(record));

    // The same id, but a process that started later: the owner is gone.
    processes->Processes[kKilledPid].StartTime = 9000;
    nextRun()->ClearLeftover();
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(SystemProxyLeftoverTest, ASetBeforeTheStartUpCheckClearsTheLeftoverFirst)
{
    killedRun();
    auto service = nextRun();
    // If the set did not clear the leftover first, it would find the killed run's bypass list in
    // the store and remember it as the user's. The checks after Clear would then see the wrong
    // list come back.
    service->Set(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_EQ(store->First().Http, kOurs);
    EXPECT_EQ(service->Owned(), kOurs);
    // The user's list, not the killed run's, is what this run gives back.
    service->Clear();
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
    EXPECT_EQ(store->First().Override, kUserList);
    EXPECT_FALSE(QFile::exists(record));

    // Nothing left over and an unreadable record: nothing is touched.
    const int opens = store->OpenCount;
    nextRun()->ClearLeftover();
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    nextRun()->ClearLeftover();
    EXPECT_EQ(store->OpenCount, opens);
}

TEST_F(SystemProxyServiceTest, GnomeBypassListComesBackUnlessTheUserChangedIt)
{
    if (!HaveGsettings())
        GTEST_SKIP() << "gsettings is not installed";
    DesktopOverride gnome("GNOME");
    ResetGnomeProxy();
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString proxy = QStringLiteral("org.gnome.system.proxy");
    // Spacing and quotes follow the way gsettings prints a list, because the value read back later
    // is compared as text.
    const QString userList = QStringLiteral("['localhost', '::1', 'intranet.example', '*.corp.example']");
    GsettingsSet(proxy, QStringLiteral("ignore-hosts"), userList);

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    // One entry is enough to tell that our list replaced the user's, whose list does not contain
    // this network.
    EXPECT_TRUE(GsettingsGet(proxy, QStringLiteral("ignore-hosts")).contains(QStringLiteral("'192.168.0.0/16'")));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("ignore-hosts")), userList);

    const QString edited = QStringLiteral("['localhost', 'edited.example']");
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    GsettingsSet(proxy, QStringLiteral("ignore-hosts"), edited);
    SystemProxyService::ClearProxy();
    // The list is judged apart from the mode: the edit stays, and the mode still goes back to
    // 'none'.
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("ignore-hosts")), edited);
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'none'"));
}

TEST_F(SystemProxyServiceTest, KdeBypassListComesBackUnlessTheUserChangedIt)
{
    DesktopOverride kde("KDE");
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString path = LinuxProxySettingsStore::KdeConfigFile();
    // Replaces the whole file, so each part begins with known content whatever an earlier test
    // left.
    auto write = [&](const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString userLine = QStringLiteral("NoProxyFor=localhost,::1,intranet.example,.corp.example");
    write("[Proxy Settings]\nProxyType=0\n" + userLine.toUtf8() + "\n");

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_TRUE(read().contains(QStringLiteral("192.168.0.0/16"))) << read().toStdString();
    SystemProxyService::ClearProxy();
    // The line break is part of the search, so a restored list with something added at its end
    // would not match.
    EXPECT_TRUE(read().contains(userLine + QLatin1Char('\n'))) << read().toStdString();
    EXPECT_TRUE(read().contains(QStringLiteral("ProxyType=0\n"))) << read().toStdString();

    // The user edits the list during the session.
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    QString text = read();
    const qsizetype at = text.indexOf(QStringLiteral("NoProxyFor="));
    ASSERT_GE(at, 0);
    // Replaces one line in place: the text before the key, the new line, then the rest from the
    // next line break on. "NoProxyFor=a,b\nX" becomes "NoProxyFor=edited.example\nX". The second
    // search starts at the key, since an earlier line break would repeat part of the file.
    text = text.left(at) + QStringLiteral("NoProxyFor=edited.example") + text.mid(text.indexOf(QLatin1Char('\n'), at));
    write(text.toUtf8());
    SystemProxyService::ClearProxy();
    EXPECT_TRUE(read().contains(QStringLiteral("NoProxyFor=edited.example\n"))) << read().toStdString();

    // A file without a list of the user's ends without one.
    write("[Proxy Settings]\nProxyType=0\n");
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    SystemProxyService::ClearProxy();
    // Not even an empty entry may be left, because the user's file had no such key.
    EXPECT_FALSE(read().contains(QStringLiteral("NoProxyFor"))) << read().toStdString();
}

// What the user had before the session comes back with the proxy's end: the
// mode and each pair, wherever the place still holds what the set wrote; what
// the user changed meanwhile stays as they made it.
TEST_F(SystemProxyServiceTest, ClearPutsTheUsersModeAndPairsBackWhileTheyAreStillOurs)
{
    struct Case
    {
        const char* name;
        ProxyMode modeBefore;
        NullableString httpBefore;
        NullableString httpsBefore;
        bool setTwice;
        // What the user did during the session; none: left alone.
        std::optional<ProxyMode> modeAtClear;
        NullableString httpAtClear;
        ProxyMode modeAfter;
        NullableString httpAfter;
        NullableString httpsAfter;
    };
    const QString corp = QStringLiteral("proxy.corp.example:3128");
    const QString corpTls = QStringLiteral("proxy.corp.example:3129");
    const QString edited = QStringLiteral("10.0.0.1:8080");
    // In the last case the mode was Automatic before. The user's edited http pair stays and https
    // returns to corpTls, but the mode remains Manual: the user pointed the manual proxy
    // elsewhere, and going back to the script would switch their choice off. In the case before it
    // the user's Off stays, while the http pair is still ours and so returns to corp.
    const Case cases[] = {
        {"a script proxy", ProxyMode::Automatic, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, ProxyMode::Automatic,
         std::nullopt, std::nullopt},
        {"a script proxy with pairs kept beside it", ProxyMode::Automatic, corp, std::nullopt, false, std::nullopt, std::nullopt,
         ProxyMode::Automatic, corp, std::nullopt},
        {"the user's own manual proxy", ProxyMode::Manual, corp, corpTls, false, std::nullopt, std::nullopt, ProxyMode::Manual, corp,
         corpTls},
        {"set twice", ProxyMode::Manual, corp, std::nullopt, true, std::nullopt, std::nullopt, ProxyMode::Manual, corp, std::nullopt},
        {"the user switched it off meanwhile", ProxyMode::Automatic, corp, std::nullopt, false, ProxyMode::Off, std::nullopt,
         ProxyMode::Off, corp, std::nullopt},
        {"the user pointed http elsewhere meanwhile", ProxyMode::Automatic, std::nullopt, corpTls, false, std::nullopt, edited,
         ProxyMode::Manual, edited, corpTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(std::make_shared<FakeProxySettingsStore>());
        store->First().Mode = c.modeBefore;
        store->First().Http = c.httpBefore;
        store->First().Https = c.httpsBefore;
        SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
        if (c.setTwice)
            SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
        // Confirms that the set replaced the user's values. Otherwise the cases that end as they
        // began would pass without anything having been restored.
        ASSERT_EQ(store->First().Mode, ProxyMode::Manual);
        ASSERT_EQ(store->First().Http, kOurs);
        if (c.modeAtClear)
            store->First().Mode = *c.modeAtClear;
        if (c.httpAtClear)
            store->First().Http = *c.httpAtClear;

        SystemProxyService::ClearProxy();
        EXPECT_FALSE(SystemProxyService::Ownership().has_value());
        EXPECT_EQ(store->First().Mode, c.modeAfter);
        EXPECT_EQ(store->First().Http, c.httpAfter);
        EXPECT_EQ(store->First().Https, c.httpsAfter);
    }
}

TEST_F(SystemProxyLeftoverTest, TheNextRunPutsBackWhatTheKilledRunReplaced)
{
    const QString corp = QStringLiteral("proxy.corp.example:3128");
    const QString userTls = QStringLiteral("proxy.corp.example:3129");
    struct Case
    {
        const char* name;
        NullableString httpsAtStart; // what the user did before the next start
        ProxyMode modeAfter;
        NullableString httpsAfter;
    };
    // Untouched, the place returns to the script mode it had. When the user has set https, that
    // pair and the Manual mode stay, while http still holds the killed run's server and goes back
    // to corp.
    const Case cases[] = {
        {"untouched", std::nullopt, ProxyMode::Automatic, std::nullopt},
        {"the user set https to their own proxy", userTls, ProxyMode::Manual, userTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(std::make_shared<FakeProxySettingsStore>());
        store->First().Mode = ProxyMode::Automatic;
        store->First().Http = corp;
        store->First().Override = kUserList;
        killedRun();
        // Shows that the killed run really replaced the script mode, so that finding Automatic
        // later means it was restored from the record.
        ASSERT_EQ(store->First().Mode, ProxyMode::Manual);
        if (c.httpsAtStart)
            store->First().Https = *c.httpsAtStart;

        nextRun()->ClearLeftover();
        EXPECT_EQ(store->First().Mode, c.modeAfter);
        EXPECT_EQ(store->First().Http, corp);
        EXPECT_EQ(store->First().Https, c.httpsAfter);
        EXPECT_EQ(store->First().Override, kUserList);
        EXPECT_FALSE(QFile::exists(record));
    }
}

// A record from before the replaced mode and pairs were kept: what it holds is
// used, and what it lacks is taken away as it always was.
TEST_F(SystemProxyLeftoverTest, ARecordWithOnlyBypassListsStillClears)
{
    // The state a killed run would have left is written by hand, because the present service would
    // write a fuller record than the one this test needs.
    store->First().Mode = ProxyMode::Manual;
    store->First().Http = kOurs;
    store->First().Https = kOurs;
    store->First().Override = SystemProxyService::ProxyBypassList;
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\"Server\": \"%1\", \"ProcessId\": %2, \"ProcessStart\": 0, \"Bypasses\": [{\"Place\": \"place0\", \"User\": "
                           "\"%3\", \"Ours\": \"%4\"}]}")
                .arg(kOurs)
                .arg(kKilledPid)
                .arg(kUserList, SystemProxyService::ProxyBypassList)
                .toUtf8());
    f.close();

    nextRun()->ClearLeftover();
    // The record says nothing about an earlier mode or pairs, so Off and no servers are the
    // fallback, while the bypass list it does hold is put back.
    EXPECT_EQ(store->First().Mode, ProxyMode::Off);
    EXPECT_FALSE(store->First().Http.has_value());
    EXPECT_FALSE(store->First().Https.has_value());
    EXPECT_EQ(store->First().Override, kUserList);
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(SystemProxyServiceTest, GnomeUsersOwnProxyComesBackUnlessTheUserChangedIt)
{
    if (!HaveGsettings())
        GTEST_SKIP() << "gsettings is not installed";
    DesktopOverride gnome("GNOME");
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString proxy = QStringLiteral("org.gnome.system.proxy");
    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    const QString https = QStringLiteral("org.gnome.system.proxy.https");
    struct Key
    {
        QString schema;
        QString key;
        QString value;
    };
    // `after` lists the keys to check, not the whole setting; keys outside it are not compared.
    struct Case
    {
        const char* name;
        QList<Key> before;
        QList<Key> during; // what the user writes while the session runs
        QList<Key> after;
    };
    const Key pac{proxy, QStringLiteral("autoconfig-url"), QStringLiteral("'http://wpad.corp.example/proxy.pac'")};
    const QList<Key> corp{{proxy, QStringLiteral("mode"), QStringLiteral("'manual'")},
                          {http, QStringLiteral("host"), QStringLiteral("'proxy.corp.example'")},
                          {http, QStringLiteral("port"), QStringLiteral("3128")}};
    const QList<Key> userTls{{https, QStringLiteral("host"), QStringLiteral("'tls.corp.example'")},
                             {https, QStringLiteral("port"), QStringLiteral("3129")}};
    // The look of an https pair that is not set: empty host and port 0. It is checked where the
    // user had none, so a leftover of ours would show.
    const QList<Key> noTls{{https, QStringLiteral("host"), QStringLiteral("''")}, {https, QStringLiteral("port"), QStringLiteral("0")}};
    // In the last case the user writes https during the session. It no longer matches ours and
    // stays, while http still matches and returns to proxy.corp.example with port 3128; the mode
    // is 'manual' before and after.
    const Case cases[] = {
        {"a script proxy",
         {{proxy, QStringLiteral("mode"), QStringLiteral("'auto'")}, pac},
         {},
         QList<Key>{{proxy, QStringLiteral("mode"), QStringLiteral("'auto'")}, pac, {http, QStringLiteral("host"), QStringLiteral("''")}}
             + noTls},
        {"the user's own http proxy", corp, {}, corp + noTls},
        {"https set by the user during the session", corp, userTls, corp + userTls},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings outlive a case, so without the reset a script address or server from the
        // previous one would be remembered as the user's.
        ResetGnomeProxy();
        for (const Key& k : c.before)
            GsettingsSet(k.schema, k.key, k.value);
        SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
        // Both checks prove that our values were in force, so a match with the old ones afterwards
        // comes from the clear.
        ASSERT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
        ASSERT_EQ(GsettingsGet(http, QStringLiteral("port")), QStringLiteral("10808"));
        for (const Key& k : c.during)
            GsettingsSet(k.schema, k.key, k.value);

        SystemProxyService::ClearProxy();
        for (const Key& k : c.after)
            EXPECT_EQ(GsettingsGet(k.schema, k.key), k.value) << k.schema.toStdString() << " " << k.key.toStdString();
        EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    }
}

TEST_F(SystemProxyServiceTest, KdeUsersOwnProxyComesBackAsItWas)
{
    DesktopOverride kde("KDE");
    SystemProxyService::Install(std::make_shared<SystemProxyService>(std::make_shared<LinuxProxySettingsStore>()));
    const QString path = LinuxProxySettingsStore::KdeConfigFile();
    // Holds a script mode with an http server beside it and an unrelated group, because the
    // comparison at the end covers the whole file.
    const QByteArray users = "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.corp.example/proxy.pac\n"
                             "httpProxy=http://proxy.corp.example 3128\n\n[Other]\nKey=v\n";
    {
        // The inner block closes the file, and so flushes it, before the service reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(users);
    }
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    ASSERT_TRUE(read().contains("ProxyType=1\n")) << read().toStdString();
    ASSERT_TRUE(read().contains("httpProxy=http://127.0.0.1 10808\n")) << read().toStdString();
    SystemProxyService::ClearProxy();
    // Byte for byte: the order of the lines, the blank line, the other group and the absence of an
    // https or bypass line all have to be as before.
    EXPECT_EQ(read(), users);
}
