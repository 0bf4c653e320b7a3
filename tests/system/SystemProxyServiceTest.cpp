#include "system/SystemProxyService.h"

#include "fakes/FakeProxySettingsStore.h"
#include "platform/linux/LinuxProxySettingsStore.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
class SystemProxyServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { SystemProxyService::UseStore(store); }
    void TearDown() override { SystemProxyService::UseStore(std::make_shared<FakeProxySettingsStore>()); }

    std::shared_ptr<FakeProxySettingsStore> store = std::make_shared<FakeProxySettingsStore>();
};

QString GsettingsGet(const QString& schema, const QString& key)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void GsettingsSet(const QString& schema, const QString& key, const QString& value)
{
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value});
    p.waitForFinished(5000);
    ASSERT_EQ(p.exitCode(), 0);
}
} // namespace

TEST_F(SystemProxyServiceTest, SetWritesAllThreeValuesAndOwnsTheServer)
{
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_EQ(store->Enabled, true);
    EXPECT_EQ(store->Server, QStringLiteral("127.0.0.1:10808"));
    EXPECT_EQ(store->Override, SystemProxyService::ProxyBypassList);
    EXPECT_EQ(store->NotifyCount, 1);
    EXPECT_EQ(SystemProxyService::Ownership(), QStringLiteral("127.0.0.1:10808"));

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 20000);
    EXPECT_EQ(store->Server, QStringLiteral("127.0.0.1:20000"));
    EXPECT_EQ(SystemProxyService::Ownership(), QStringLiteral("127.0.0.1:20000"));
}

TEST_F(SystemProxyServiceTest, ClearRemovesOnlyWhatIsStillOurs)
{
    struct Case
    {
        const char* name;
        QString host;                 // what SetProxy was given
        NullableString serverAtClear; // what the user left there
        bool cleared;
    };
    const Case cases[] = {
        {"unchanged", QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1:10808"), true},
        {"differs only in case", QStringLiteral("localhost"), QStringLiteral("LOCALHOST:10808"), true},
        {"user chose another proxy", QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.1:3128"), false},
        {"user removed the server", QStringLiteral("127.0.0.1"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeProxySettingsStore>();
        SystemProxyService::UseStore(store);
        SystemProxyService::SetProxy(c.host, 10808);
        store->Server = c.serverAtClear;
        const int notifiesBefore = store->NotifyCount;

        SystemProxyService::ClearProxy();
        EXPECT_FALSE(SystemProxyService::Ownership().has_value());
        if (c.cleared) {
            EXPECT_EQ(store->Enabled, false);
            EXPECT_FALSE(store->Server.has_value());
            EXPECT_EQ(store->NotifyCount, notifiesBefore + 1);
        } else {
            EXPECT_EQ(store->Enabled, true);
            EXPECT_EQ(store->Server, c.serverAtClear);
            EXPECT_EQ(store->NotifyCount, notifiesBefore);
        }
        // The bypass list is never taken away.
        EXPECT_EQ(store->Override, SystemProxyService::ProxyBypassList);
    }
}

TEST_F(SystemProxyServiceTest, ClearWithoutOwnershipDoesNotTouchTheStore)
{
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->OpenCount, 0);

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    SystemProxyService::ClearProxy();
    const int opens = store->OpenCount;
    store->Server = QStringLiteral("127.0.0.1:10808"); // set again by someone else
    store->Enabled = true;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(store->OpenCount, opens);
    EXPECT_EQ(store->Server, QStringLiteral("127.0.0.1:10808"));
}

TEST_F(SystemProxyServiceTest, AStoreThatCannotBeOpenedKeepsOwnershipForALaterTry)
{
    store->Openable = false;
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
    EXPECT_FALSE(store->Server.has_value());

    store->Openable = true;
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    store->Openable = false;
    SystemProxyService::ClearProxy();
    EXPECT_EQ(SystemProxyService::Ownership(), QStringLiteral("127.0.0.1:10808"));
    store->Openable = true;
    SystemProxyService::ClearProxy();
    EXPECT_FALSE(store->Server.has_value());
    EXPECT_EQ(store->Enabled, false);
}

TEST_F(SystemProxyServiceTest, WorksOnTheDesktopSettingsThroughGsettings)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        GTEST_SKIP() << "gsettings is not installed";
    // GSETTINGS_BACKEND=keyfile and a temporary XDG_CONFIG_HOME come from the test main.
    SystemProxyService::UseStore(std::make_shared<LinuxProxySettingsStore>());
    const QString proxy = QStringLiteral("org.gnome.system.proxy");
    const QString http = QStringLiteral("org.gnome.system.proxy.http");

    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("port")), QStringLiteral("10808"));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'none'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("''"));

    // The user points the desktop elsewhere while the session runs: left alone.
    SystemProxyService::SetProxy(QStringLiteral("127.0.0.1"), 10808);
    GsettingsSet(http, QStringLiteral("host"), QStringLiteral("'proxy.corp.example'"));
    GsettingsSet(http, QStringLiteral("port"), QStringLiteral("3128"));
    SystemProxyService::ClearProxy();
    EXPECT_EQ(GsettingsGet(proxy, QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("host")), QStringLiteral("'proxy.corp.example'"));
    EXPECT_EQ(GsettingsGet(http, QStringLiteral("port")), QStringLiteral("3128"));
    EXPECT_FALSE(SystemProxyService::Ownership().has_value());
}
