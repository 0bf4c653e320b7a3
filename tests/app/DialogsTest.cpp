#include "app/DialogService.h"
#include "app/QmlModule.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeNetworkInterfaces.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "system/Loc.h"
#include "util/CancellationToken.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <optional>

// The dialogs of the dialog service on screen: each is opened through the
// service, driven with mouse and keys on the window and its awaited result read.
namespace {
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/qt/qml/Pelagon")))
        g_warnings << message;
}

// The outcome of a dialog task, filled when it completes.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    QString error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>& out)
{
    try {
        out.value = co_await std::move(task);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    out.done = true;
}

QCoro::Task<void> captureVoid(QCoro::Task<void> task, Outcome<bool>& out)
{
    try {
        co_await std::move(task);
        out.value = true;
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    out.done = true;
}

constexpr const char* LanguageVariable = "PELAGON_DIALOGS_TEST_LANGUAGE";

class DialogsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QString language = qEnvironmentVariable(LanguageVariable);
        if (!language.isEmpty())
            Loc::SetPrimaryLanguageOverride(language);
    }
    void SetUp() override
    {
        g_warnings.clear();
        m_previous = qInstallMessageHandler(collectWarnings);
        QmlModule::Prepare(m_engine);
        m_window.resize(900, 600);
        m_window.setColor(ThemeHelper::Instance()->window());
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_interfaces.Interfaces = QList<NetworkInterfaceFacts>{
            FakeNetworkInterfaces::Make(QStringLiteral("eth0"), NetworkInterfaceFacts::TypeEthernet, true, 0, {}, {}),
            FakeNetworkInterfaces::Make(QStringLiteral("wlan0"), NetworkInterfaceFacts::TypeWireless, true, 0, {}, {}),
            FakeNetworkInterfaces::Make(QStringLiteral("xray-tun"), NetworkInterfaceFacts::TypeTunnel, true, 0, {}, {})};
        m_dialogs.SetNetworkInterfaces(&m_interfaces);
        m_dialogs.SetLanAddressProvider([] { return NullableString(QStringLiteral("192.168.1.5")); });
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }

    QObject* dialog() const { return m_dialogs.CurrentDialog(); }
    QQuickItem* item(const char* name) const
    {
        auto* found = dialog() ? dialog()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        // Items a repeater made hang in the item tree only.
        if (!found)
            found = findItem(m_window.contentItem(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QQuickItem* findItem(QQuickItem* from, const QString& name)
    {
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    // Waits for the opening transition before the first click.
    void settle() { QTest::qWait(200); }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void typeInto(const char* name, const QString& text)
    {
        click(name);
        QTest::keyClick(&m_window, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(&m_window, Qt::Key_Backspace);
        else
            for (const QChar c : text)
                QTest::keyClick(&m_window, c.toLatin1());
    }
    QString textOf(const char* name) const
    {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QString();
    }
    void shoot(const QString& name)
    {
        settle();
        const QImage image = m_window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots");
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    QQmlEngine m_engine;
    FakeNetworkInterfaces m_interfaces;
    QQuickWindow m_window;
    DialogService m_dialogs{&m_engine, [this] { return &m_window; }};
    QtMessageHandler m_previous = nullptr;
};
} // namespace

TEST_F(DialogsTest, PortDialogFollowsTheTypedPortAndGivesBackTheChoice)
{
    Outcome<std::optional<LocalPortChoice>> out;
    auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, true), out);
    settle();
    EXPECT_TRUE(textOf("lanAddressText").contains(QStringLiteral("192.168.1.5:10808")));

    typeInto("portBox", QStringLiteral("20000"));
    EXPECT_TRUE(textOf("lanAddressText").contains(QStringLiteral("192.168.1.5:20000")));
    click("copyAddress");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.5:20000"));

    click("lanSwitch");
    EXPECT_FALSE(item("lanAddressRow")->isVisible());
    click("lanSwitch");
    EXPECT_TRUE(item("lanAddressRow")->isVisible());
    click("lanSwitch");
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_EQ(*out.value, (LocalPortChoice{20000, false}));
}

TEST_F(DialogsTest, PortDialogKeepsTheOpenedPortWhenEmptiedAndClampsTypedPorts)
{
    struct Case
    {
        QString typed;
        int expected;
    };
    for (const Case& c : {Case{QString(), 10808}, Case{QStringLiteral("80"), 1024}, Case{QStringLiteral("99999"), 65535},
                          Case{QStringLiteral("abc"), 10808}}) {
        Outcome<std::optional<LocalPortChoice>> out;
        auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, false), out);
        settle();
        EXPECT_FALSE(item("lanAddressRow")->isVisible());
        typeInto("portBox", c.typed);
        QTest::keyClick(&m_window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        ASSERT_TRUE(out.value->has_value()) << c.typed.toStdString();
        EXPECT_EQ((*out.value)->Port, c.expected) << c.typed.toStdString();
    }
}

TEST_F(DialogsTest, PortDialogCancelledByButtonOrEscapeGivesNothing)
{
    for (bool escape : {false, true}) {
        Outcome<std::optional<LocalPortChoice>> out;
        auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, true), out);
        settle();
        typeInto("portBox", QStringLiteral("20000"));
        if (escape)
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click("closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        EXPECT_FALSE(out.value->has_value());
    }
}

TEST_F(DialogsTest, UpdateConfirmationIsTrueOnlyForInstallNow)
{
    struct Case
    {
        const char* action;
        bool expected;
    };
    for (const Case& c : {Case{"primaryButton", true}, Case{"closeButton", false}, Case{"escape", false}}) {
        Outcome<bool> out;
        auto task = capture(m_dialogs.ShowUpdateConfirmDialogAsync(QVersionNumber({2, 1, 0, 3}),
                                                                   {QStringLiteral("Faster start"), QStringLiteral("<b>Plain</b> text")}),
                            out);
        settle();
        EXPECT_TRUE(dialog()->property("title").toString().contains(QStringLiteral("2.1.0.3")));
        EXPECT_TRUE(item("notesView")->isVisible());
        if (QByteArray(c.action) == "escape")
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click(c.action);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        EXPECT_EQ(*out.value, c.expected) << c.action;
    }
}

TEST_F(DialogsTest, UpdateConfirmationWithoutNotesHasNoNotesArea)
{
    Outcome<bool> out;
    auto task = capture(m_dialogs.ShowUpdateConfirmDialogAsync(QVersionNumber({2, 1, 0, 3}), {}), out);
    settle();
    EXPECT_FALSE(item("notesView")->isVisible());
    QTest::keyClick(&m_window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    EXPECT_EQ(out.value, std::optional<bool>(true));
}

TEST_F(DialogsTest, ShareLinkDialogCopiesTheLinkAndClosesByItsButtonOrEscape)
{
    const QString link = QStringLiteral("vless://00000000-0000-0000-0000-000000000000@example.org:443?security=tls#Tokyo");
    for (bool escape : {false, true}) {
        QGuiApplication::clipboard()->clear();
        Outcome<bool> out;
        auto task = captureVoid(m_dialogs.ShowShareLinkDialogAsync(QStringLiteral("Tokyo"), link), out);
        settle();
        EXPECT_EQ(textOf("linkBox"), link);
        EXPECT_EQ(item("linkBox")->property("readOnly").toBool(), true);
        click("copyButton");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
        EXPECT_EQ(item("copyButton")->property("glyph").toString(), QStringLiteral("check"));
        if (escape)
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click("closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    }
}

TEST_F(DialogsTest, HotkeyRecorderTakesOnlyCombinationsWithAModifier)
{
    Outcome<HotkeyRecorderResult> out;
    auto task = capture(m_dialogs.ShowHotkeyRecorderDialogAsync(QStringLiteral("Show window"), 0, 0), out);
    settle();
    EXPECT_EQ(dialog()->property("title").toString(), QStringLiteral("Show window"));
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    EXPECT_FALSE(item("secondaryButton")->isEnabled());
    QTest::keyClick(&m_window, Qt::Key_K);
    EXPECT_TRUE(item("invalidMessage")->isVisible());
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    QTest::keyClick(&m_window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(item("invalidMessage")->isVisible());
    EXPECT_EQ(textOf("displayText"), QStringLiteral("Ctrl+Shift+K"));
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    EXPECT_EQ(*out.value, (HotkeyRecorderResult{true, 2 | 4, 0x4B, false}));
}

TEST_F(DialogsTest, HotkeyRecorderClearAndCancel)
{
    struct Case
    {
        const char* action;
        HotkeyRecorderResult expected;
    };
    for (const Case& c :
         {Case{"secondaryButton", {true, 0, 0, true}}, Case{"closeButton", {false, 0, 0, false}}, Case{"escape", {false, 0, 0, false}}}) {
        Outcome<HotkeyRecorderResult> out;
        auto task = capture(m_dialogs.ShowHotkeyRecorderDialogAsync(QStringLiteral("Show window"), 1, 0x50), out);
        settle();
        EXPECT_EQ(textOf("displayText"), QStringLiteral("Alt+P"));
        if (QByteArray(c.action) == "escape")
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click(c.action);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000)) << c.action;
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        EXPECT_EQ(*out.value, c.expected) << c.action;
    }
}

namespace {
std::shared_ptr<AppSettings> dnsSettings()
{
    auto settings = std::make_shared<AppSettings>();
    settings->DirectDnsServer = QStringLiteral(" 10.0.0.53 ");
    settings->ProxyDnsServer = QStringLiteral("8.8.4.4");
    settings->DnsQueryStrategy = QStringLiteral("useipv6");
    settings->DnsCacheEnabled = false;
    settings->FakeDnsEnabled = true;
    return settings;
}
} // namespace

TEST_F(DialogsTest, DnsDialogSavesTrimmedServersAndLeavesFakeDnsAloneWhereUnavailable)
{
    auto settings = dnsSettings();
    Outcome<bool> out;
    auto task = capture(m_dialogs.ShowDnsSettingsDialogAsync(settings, false), out);
    settle();
    EXPECT_EQ(textOf("directBox"), QStringLiteral(" 10.0.0.53 "));
    EXPECT_EQ(item("strategyBox")->property("currentIndex").toInt(), 0);
    EXPECT_FALSE(item("fakeDnsSwitch")->isEnabled());
    EXPECT_FALSE(item("fakeDnsSwitch")->property("checked").toBool());
    typeInto("proxyBox", QStringLiteral("   "));
    click("proxyBoxPreset1");
    EXPECT_EQ(textOf("proxyBox"), QStringLiteral("1.1.1.1"));
    typeInto("proxyBox", QStringLiteral("   "));
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    EXPECT_EQ(out.value, std::optional<bool>(true)) << out.error.toStdString();
    EXPECT_EQ(settings->DirectDnsServer, NullableString(QStringLiteral("10.0.0.53")));
    EXPECT_EQ(settings->ProxyDnsServer, std::nullopt);
    EXPECT_EQ(settings->DnsQueryStrategy, NullableString(QStringLiteral("UseIPv4")));
    EXPECT_FALSE(settings->DnsCacheEnabled);
    EXPECT_TRUE(settings->FakeDnsEnabled);
}

TEST_F(DialogsTest, DnsDialogResetKeepsItOpenAndWritesOnlyOnSave)
{
    for (bool save : {false, true}) {
        auto settings = dnsSettings();
        Outcome<bool> out;
        auto task = capture(m_dialogs.ShowDnsSettingsDialogAsync(settings, true), out);
        settle();
        EXPECT_TRUE(item("fakeDnsSwitch")->property("checked").toBool());
        click("secondaryButton");
        settle();
        EXPECT_TRUE(dialog()->property("visible").toBool());
        EXPECT_EQ(textOf("directBox"), QString());
        EXPECT_TRUE(item("cacheSwitch")->property("checked").toBool());
        EXPECT_FALSE(item("fakeDnsSwitch")->property("checked").toBool());
        click(save ? "primaryButton" : "closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        EXPECT_EQ(out.value, std::optional<bool>(save)) << out.error.toStdString();
        const auto untouched = dnsSettings();
        EXPECT_EQ(settings->DirectDnsServer, save ? std::nullopt : untouched->DirectDnsServer);
        EXPECT_EQ(settings->ProxyDnsServer, save ? std::nullopt : untouched->ProxyDnsServer);
        EXPECT_EQ(settings->DnsQueryStrategy, save ? NullableString(QStringLiteral("UseIPv4")) : untouched->DnsQueryStrategy);
        EXPECT_EQ(settings->DnsCacheEnabled, save);
        EXPECT_EQ(settings->FakeDnsEnabled, !save);
    }
}

namespace {
QList<std::shared_ptr<ServerEntry>> chainCandidates()
{
    QList<std::shared_ptr<ServerEntry>> servers;
    for (const auto& [name, protocol] : {std::pair{"Tokyo", "vless"}, std::pair{"Osaka", "trojan"}, std::pair{"Old chain", "chain"}}) {
        auto server = std::make_shared<ServerEntry>();
        server->SetName(QString::fromUtf8(name));
        server->SetProtocol(QString::fromUtf8(protocol));
        servers << server;
    }
    return servers;
}
} // namespace

TEST_F(DialogsTest, ChainDialogStaysOpenUntilTheFormIsValidThenGivesTheChain)
{
    const auto servers = chainCandidates();
    Outcome<std::shared_ptr<ServerEntry>> out;
    auto task = capture(m_dialogs.ShowChainProxyDialogAsync(servers, nullptr), out);
    settle();
    EXPECT_EQ(item("entryBox")->property("count").toInt(), 2); // chains are never offered
    click("primaryButton");
    settle();
    EXPECT_FALSE(out.done);
    EXPECT_EQ(textOf("errorText"), Loc::GetString(QStringLiteral("ChainProxy_NameRequired")));
    typeInto("nameBox", QStringLiteral("Tokyo then Osaka"));
    item("entryBox")->forceActiveFocus();
    QTest::keyClick(&m_window, Qt::Key_Down);
    item("exitBox")->forceActiveFocus();
    QTest::keyClick(&m_window, Qt::Key_Down);
    click("primaryButton");
    settle();
    EXPECT_FALSE(out.done);
    EXPECT_EQ(textOf("errorText"), Loc::GetString(QStringLiteral("ChainProxy_EntryExitSame")));
    item("exitBox")->forceActiveFocus();
    QTest::keyClick(&m_window, Qt::Key_Down);
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value() && *out.value) << out.error.toStdString();
    const auto& chain = *out.value;
    EXPECT_EQ(chain->Name(), NullableString(QStringLiteral("Tokyo then Osaka")));
    EXPECT_EQ(chain->ChainEntryServerId(), NullableString(servers[0]->Id()));
    EXPECT_EQ(chain->ChainExitServerId(), NullableString(servers[1]->Id()));
}

TEST_F(DialogsTest, ChainDialogCancelGivesNothing)
{
    Outcome<std::shared_ptr<ServerEntry>> out;
    auto task = capture(m_dialogs.ShowChainProxyDialogAsync(chainCandidates(), nullptr), out);
    settle();
    typeInto("nameBox", QStringLiteral("Unsaved"));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    EXPECT_EQ(*out.value, nullptr);
}

namespace {
std::shared_ptr<AppSettings> tunSettings()
{
    auto settings = std::make_shared<AppSettings>();
    settings->TunMtu = 9000;
    settings->TunOutboundInterface = QStringLiteral("ETH0");
    settings->TunIpv6Enabled = false;
    settings->TunLeakGuardEnabled = true;
    return settings;
}
} // namespace

TEST_F(DialogsTest, TunConfirmationWritesTheOptionsOnlyWhenConfirmed)
{
    for (bool confirm : {true, false}) {
        auto settings = tunSettings();
        Outcome<bool> out;
        auto task = capture(m_dialogs.ShowTunConfirmationDialogAsync(settings), out);
        settle();
        EXPECT_FALSE(item("moreOptionsPanel")->isVisible());
        click("moreOptionsButton");
        EXPECT_TRUE(item("moreOptionsPanel")->isVisible());
        QQuickItem* interfaces = item("interfaceBox");
        EXPECT_EQ(interfaces->property("model").toStringList(),
                  QStringList({QStringLiteral("Automatic"), QStringLiteral("eth0"), QStringLiteral("wlan0")}));
        EXPECT_EQ(interfaces->property("currentIndex").toInt(), 1);
        typeInto("mtuBox", QStringLiteral("10000"));
        interfaces->forceActiveFocus();
        QTest::keyClick(&m_window, Qt::Key_Down);
        click("ipv6Switch");
        click(confirm ? "primaryButton" : "closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        EXPECT_EQ(out.value, std::optional<bool>(confirm)) << out.error.toStdString();
        EXPECT_EQ(settings->TunMtu, confirm ? 1500 : 9000);
        EXPECT_EQ(settings->TunOutboundInterface, NullableString(confirm ? QStringLiteral("wlan0") : QStringLiteral("ETH0")));
        EXPECT_EQ(settings->TunIpv6Enabled, confirm);
        EXPECT_TRUE(settings->TunLeakGuardEnabled);
    }
}

namespace {
// A work that reports once, then runs until released or cancelled, and ends
// the way it is told.
struct ScriptedWork
{
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);
    bool fail = false;

    IDialogService::ProgressWork work() const
    {
        auto released = release;
        auto cancelled = sawCancel;
        const bool failing = fail;
        return [released, cancelled, failing](ProgressSink sink, CancellationToken token) -> QCoro::Task<void> {
            sink(ProgressDialogUpdate{QStringLiteral("Downloading 2.1.0.3"), 40.0});
            while (!released->load() && !token.isCancellationRequested())
                QThread::msleep(5);
            cancelled->store(token.isCancellationRequested());
            if (failing)
                throw std::runtime_error("the package failed its check");
            co_return;
        };
    }
};
} // namespace

TEST_F(DialogsTest, ProgressDialogShowsReportsAndEndsWithTheWork)
{
    struct Case
    {
        const char* name;
        bool fail;
        bool cancel;
        QString error;
    };
    const QString cancelled = QString::fromUtf8(OperationCanceledError().what());
    for (const Case& c :
         {Case{"completes", false, false, QString()}, Case{"fails", true, false, QStringLiteral("the package failed its check")},
          Case{"cancelled", false, true, cancelled}}) {
        ScriptedWork script;
        script.fail = c.fail;
        Outcome<bool> out;
        auto task = captureVoid(m_dialogs.ShowProgressBarDialogAsync(QStringLiteral("Update"), script.work(), nullptr), out);
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("messageText") == QStringLiteral("Downloading 2.1.0.3"); }, 3000)) << c.name;
        EXPECT_FALSE(item("progressBar")->property("indeterminate").toBool());
        EXPECT_EQ(item("progressBar")->property("value").toDouble(), 40.0);
        QPointer<QObject> shown = dialog();
        if (c.cancel)
            click("closeButton");
        else
            script.release->store(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000)) << c.name;
        EXPECT_EQ(out.error, c.error) << c.name;
        EXPECT_EQ(script.sawCancel->load(), c.cancel) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->property("visible").toBool(); }, 3000)) << c.name;
    }
}

// Every dialog in light and dark, in the language of the process; the Chinese
// set comes from a second run of this test with the language override.
TEST_F(DialogsTest, DialogsInLightAndDarkAreSavedAsScreenshots)
{
    const QString language = qEnvironmentVariable(LanguageVariable, QStringLiteral("en-US"));
    for (const char* theme : {"Light", "Dark"}) {
        ThemeHelper::Instance()->applyTheme(QString::fromLatin1(theme));
        m_window.setColor(ThemeHelper::Instance()->window());
        const QString suffix = u'-' + QString::fromLatin1(theme).toLower() + u'-' + language;
        {
            Outcome<std::optional<LocalPortChoice>> out;
            auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, true), out);
            shoot(QStringLiteral("dialog-port") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<bool> out;
            auto task = capture(
                m_dialogs.ShowUpdateConfirmDialogAsync(QVersionNumber({2, 1, 0, 3}),
                                                       {QStringLiteral("Servers start faster after a restart of the computer, "
                                                                       "because the core is checked once instead of three times."),
                                                        QStringLiteral("订阅更新更可靠"), QStringLiteral("Fixes")}),
                out);
            shoot(QStringLiteral("dialog-update") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<HotkeyRecorderResult> out;
            auto task = capture(
                m_dialogs.ShowHotkeyRecorderDialogAsync(Loc::GetString(QStringLiteral("Personalize_HotkeysDialogTitle")), 0, 0), out);
            settle();
            QTest::keyClick(&m_window, Qt::Key_K);
            shoot(QStringLiteral("dialog-hotkey-invalid") + suffix);
            QTest::keyClick(&m_window, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
            shoot(QStringLiteral("dialog-hotkey") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<bool> out;
            auto task = capture(m_dialogs.ShowDnsSettingsDialogAsync(dnsSettings(), false), out);
            shoot(QStringLiteral("dialog-dns") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<bool> out;
            auto task = capture(m_dialogs.ShowTunConfirmationDialogAsync(tunSettings()), out);
            settle();
            click("moreOptionsButton");
            shoot(QStringLiteral("dialog-tun") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<std::shared_ptr<ServerEntry>> out;
            auto task = capture(m_dialogs.ShowChainProxyDialogAsync(chainCandidates(), nullptr), out);
            settle();
            click("primaryButton");
            shoot(QStringLiteral("dialog-chain") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            ScriptedWork script;
            Outcome<bool> out;
            auto task = captureVoid(m_dialogs.ShowProgressBarDialogAsync(QStringLiteral("Update"), script.work(), nullptr), out);
            shoot(QStringLiteral("dialog-progress") + suffix);
            script.release->store(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            Outcome<bool> out;
            auto task = captureVoid(
                m_dialogs.ShowShareLinkDialogAsync(QStringLiteral("Tokyo 东京 — a long server name that wraps onto a second line"),
                                                   QStringLiteral("vless://00000000-0000-0000-0000-000000000000@example.org:443"
                                                                  "?security=tls&sni=example.org&type=ws&path=%2Fws#Tokyo")),
                out);
            shoot(QStringLiteral("dialog-share") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
    }
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));

    if (!qEnvironmentVariableIsSet(LanguageVariable)) {
        QProcess chinese;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(LanguageVariable), QStringLiteral("zh-CN"));
        chinese.setProcessEnvironment(environment);
        chinese.setProcessChannelMode(QProcess::ForwardedChannels);
        chinese.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=DialogsTest.DialogsInLightAndDarkAreSavedAsScreenshots")});
        ASSERT_TRUE(chinese.waitForFinished(60000));
        EXPECT_EQ(chinese.exitCode(), 0);
    }
}
