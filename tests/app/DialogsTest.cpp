/*
 * Opens dialogs through DialogService in a real QQuickWindow, works them with synthetic mouse and
 * key events, and checks the awaited results and the objects the dialogs changed. A test starts
 * the dialog coroutine with capture or captureVoid, settles the dialog, acts on items found by
 * object name and runs the event loop until the Outcome is done. Task and Outcome are locals, so a
 * dialog has to end before its scope does. The fixture also collects QML warnings, which fail the
 * test in TearDown. The last test saves pictures in two themes and starts the program again for
 * Chinese.
 */
#include "app/DialogService.h"
#include "app/QmlModule.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeFilePicker.h"
#include "fakes/FakeNetworkInterfaces.h"
#include "models/AppJsonSerializerContext.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "models/SubscriptionUserInfo.h"
#include "models/TextLookup.h"
#include "support/FindItem.h"
#include "system/Loc.h"
#include "util/CancellationToken.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include <optional>

// The dialogs of the dialog service on screen: each is opened through the
// service, driven with mouse and keys on the window and its awaited result read.
namespace {
// Lives at namespace scope because a Qt message handler is a plain function and cannot reach the
// fixture. SetUp empties it for each test.
QStringList g_warnings;

// Keeps only messages of warning level and above that name the program's own QML path. Other
// messages are dropped while a test runs, as nothing is passed on to the previous handler.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/qt/qml/Pelagon")))
        g_warnings << message;
}

// The outcome of a dialog task, filled when it completes.
template <typename T>
struct Outcome
{
    // Stays empty when the task throws. Where T is itself an optional or a pointer there are two
    // layers: a filled value with nothing inside means the dialog returned normally without a
    // choice.
    std::optional<T> value;
    // Text of the exception that ended the task; empty after a normal return.
    QString error;
    // Set last on both paths, so a waiter that sees it can already read value or error.
    bool done = false;
};

// Turns a task's result or exception into plain fields, so a test can poll them with qWaitFor
// instead of awaiting. QCoro tasks start at once, so the dialog call is under way when this
// returns at its first suspension. The Outcome is held by reference and must outlive the task.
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

// A void task has nothing to store, so a normal return is recorded as true; after an exception
// value stays empty and error has the text.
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

// Carries the language into the process. SetUpTestSuite reads it, and the last test sets it for
// the second run it starts.
constexpr const char* LanguageVariable = "PELAGON_DIALOGS_TEST_LANGUAGE";

class DialogsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The software renderer needs no GPU. Qt wants the graphics API chosen before the first
        // QQuickWindow is constructed; the window is a fixture member, so the suite set-up still
        // comes before it.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QString language = qEnvironmentVariable(LanguageVariable);
        if (!language.isEmpty())
            Loc::SetPrimaryLanguageOverride(language);
        // The records' own texts (subscription status lines) as the program looks them up.
        TextLookup::Lookup = [](const QString& key) { return Loc::GetString(key); };
    }
    void SetUp() override
    {
        // Cleared before the handler goes in, and the handler goes in before the engine is
        // prepared, so warnings raised while the QML module is set up count as well.
        g_warnings.clear();
        m_previous = qInstallMessageHandler(collectWarnings);
        QmlModule::Prepare(m_engine);
        m_window.resize(900, 600);
        m_window.setColor(ThemeHelper::Instance()->window());
        m_window.show();
        // Polishing and mouse events need a window that is really shown, so the set-up stops here
        // if the platform never exposes it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        // One interface of each kind. The tunnel is there to be left out: the TUN dialog is
        // expected to offer only eth0 and wlan0.
        m_interfaces.Interfaces = QList<NetworkInterfaceFacts>{
            FakeNetworkInterfaces::Make(QStringLiteral("eth0"), NetworkInterfaceFacts::TypeEthernet, true, 0, {}, {}),
            FakeNetworkInterfaces::Make(QStringLiteral("wlan0"), NetworkInterfaceFacts::TypeWireless, true, 0, {}, {}),
            FakeNetworkInterfaces::Make(QStringLiteral("xray-tun"), NetworkInterfaceFacts::TypeTunnel, true, 0, {}, {})};
        m_dialogs.SetNetworkInterfaces(&m_interfaces);
        m_dialogs.SetFilePicker(&m_picker);
        m_dialogs.SetLanAddressProvider([] { return NullableString(QStringLiteral("192.168.1.5")); });
    }
    void TearDown() override
    {
        // The handler is process-wide, so the previous one goes back here. The fixture's members
        // are destroyed after TearDown, so warnings from their destruction are not counted.
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }

    QObject* dialog() const { return m_dialogs.CurrentDialog(); }
    // Looks among the dialog's QObject children first and then in the window's item tree. A miss
    // records a test failure and gives null. That also holds inside a polling lambda, so wait only
    // on items that exist already and change their state.
    QQuickItem* item(const char* name) const
    {
        auto* found = dialog() ? dialog()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
        // Items a repeater made hang in the item tree only.
        if (!found)
            found = TestSupport::FindItem(m_window.contentItem(), QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A popup of the open dialog (popups are no items).
    QObject* popup(const char* name) const
    {
        QObject* found = dialog() ? dialog()->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Upper limit in milliseconds for waits that poll, so a quick dialog does not pay for it.
    static constexpr int Timeout = 5000;
    // Waits until the open dialog has finished opening and its layouts have
    // placed their items, before the first click.
    void settle()
    {
        // In Qt Quick Controls opened becomes true only when the enter transition is over, while
        // visible is already true at its start. A click sent during the transition could miss a
        // moving item.
        ASSERT_TRUE(QTest::qWaitFor([this] { return dialog() && dialog()->property("opened").toBool(); }, Timeout));
        placed();
    }
    // The same for a panel of the open dialog.
    void settlePopup(const char* name)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [this, name] {
                QObject* panel = popup(name);
                return panel && panel->property("opened").toBool();
            },
            Timeout));
        placed();
    }
    // Layouts place their items in the polish before the next frame.
    void placed() { ASSERT_TRUE(QQuickTest::qWaitForPolish(&m_window, Timeout)); }
    // A refused close has no event to wait for: the dialog is given the time a
    // close would take to show, then checked still open.
    static void allowARefusedCloseToShow() { QTest::qWait(200); }
    // Scrolls every view the item sits in until it shows, as a user would.
    static void reveal(QQuickItem* target)
    {
        // Goes outward from the target, so with nested views the inner one is scrolled first and
        // the outer one is worked out from the position that results.
        for (QQuickItem* view = target->parentItem(); view; view = view->parentItem()) {
            // The test goes by class name because QQuickFlickable is declared in a private Qt
            // header.
            if (!view->inherits("QQuickFlickable"))
                continue;
            // Layouts place their items in the polish before the next frame.
            ASSERT_TRUE(QQuickTest::qWaitForPolish(target->window(), Timeout));
            auto* content = view->property("contentItem").value<QQuickItem*>();
            // Measured inside the content item, so the value does not depend on how far the view
            // is scrolled already.
            const double top = target->mapToItem(content, QPointF(0, 0)).y();
            // The furthest scroll offset. It is held at 0 when the content is shorter than the
            // view, because std::clamp needs a lower bound that is not above the upper one.
            const double bottom = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            // Places the target a third of the way down the view. With a view 300 high and content
            // 1000 high, a target at 500 gives 500 - 100 = 400; one at 950 gives 850, which is
            // clamped to 700.
            view->setProperty("contentY", std::clamp(top - view->height() / 3, 0.0, bottom));
            ASSERT_TRUE(QQuickTest::qWaitForPolish(target->window(), Timeout));
        }
    }
    // Sends the click to the window and not to the item, so a control covered by something else
    // gets nothing, just as for a user. The enabled state is not checked here; tests that care
    // about it ask the item themselves.
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        // An ASSERT in a helper leaves only the helper. The calling test goes on with the failure
        // recorded.
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible()) << name;
        reveal(target);
        // Worked out after the scrolling, which may have moved the item.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, centre.toPoint());
    }
    void typeInto(const char* name, const QString& text)
    {
        // The click gives the box the keyboard focus that the keys below depend on.
        click(name);
        // With everything selected the first typed character replaces the old text. An empty text
        // types nothing, so it needs the Backspace to remove the selection.
        QTest::keyClick(&m_window, Qt::Key_A, Qt::ControlModifier);
        // Characters go out as Latin-1 keys, so the text passed in has to stay within that range.
        if (text.isEmpty())
            QTest::keyClick(&m_window, Qt::Key_Backspace);
        else
            for (const QChar c : text)
                QTest::keyClick(&m_window, c.toLatin1());
    }
    // Moves a combo box to the item showing `text`, with the keys a user would press.
    void choose(const char* name, const QString& text)
    {
        QQuickItem* box = item(name);
        ASSERT_NE(box, nullptr);
        // Works only for boxes whose model is a plain list of strings.
        const QStringList items = box->property("model").toStringList();
        const int target = int(items.indexOf(text));
        ASSERT_GE(target, 0) << name << " has no " << text.toStdString();
        box->forceActiveFocus();
        // One key press moves one row, so going from index 0 to 3 takes three presses of Down. The
        // items in between become current on the way, and a dialog that reacts to the choice
        // reacts to them too. The limit of 20 steps ends the loop if the box ignores the keys, and
        // the check below then fails.
        for (int step = 0; step < 20 && box->property("currentIndex").toInt() != target; ++step)
            QTest::keyClick(&m_window, box->property("currentIndex").toInt() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->property("currentIndex").toInt(), target) << name;
    }
    // Reads the text property of labels, boxes and buttons alike. A missing item gives an empty
    // string on top of the failure recorded by item().
    QString textOf(const char* name) const
    {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QString();
    }
    void shoot(const QString& name)
    {
        // Settles first, so no picture is taken in the middle of the opening transition. Callers
        // that press keys before the picture have to settle on their own beforehand.
        settle();
        const QImage image = m_window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // The build directory is a string literal macro joined to the path at compile time. mkpath
        // also succeeds when the folder is there already.
        const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots");
        QDir().mkpath(dir);
        ASSERT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png")));
    }

    // Members are destroyed in reverse order of declaration, so the service declared below goes
    // before the engine, the fakes and the window it was given pointers to.
    QQmlEngine m_engine;
    FakeNetworkInterfaces m_interfaces;
    FakeFilePicker m_picker;
    QQuickWindow m_window;
    DialogService m_dialogs{&m_engine, [this] { return &m_window; }};
    // The message handler in force before SetUp, kept for TearDown to put back.
    QtMessageHandler m_previous = nullptr;
};
} // namespace

TEST_F(DialogsTest, PortDialogFollowsTheTypedPortAndGivesBackTheChoice)
{
    Outcome<std::optional<LocalPortChoice>> out;
    auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, true), out);
    settle();
    EXPECT_TRUE(textOf("lanAddressText").contains(QStringLiteral("192.168.1.5:10808")));

    // The address line has to follow the keys as they are typed: it is checked before Return or a
    // click elsewhere could commit the box.
    typeInto("portBox", QStringLiteral("20000"));
    EXPECT_TRUE(textOf("lanAddressText").contains(QStringLiteral("192.168.1.5:20000")));
    click("copyAddress");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("192.168.1.5:20000"));

    click("lanSwitch");
    EXPECT_FALSE(item("lanAddressRow")->isVisible());
    click("lanSwitch");
    EXPECT_TRUE(item("lanAddressRow")->isVisible());
    // The switch was on when the dialog opened, so this third click leaves it off. That is the
    // false in the expected choice.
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
    // An empty box and letters alone fall back to the opened port 10808. Numbers are pulled into
    // the range 1024 to 65535, so 80 becomes 1024 and 99999 becomes 65535.
    for (const Case& c : {Case{QString(), 10808}, Case{QStringLiteral("80"), 1024}, Case{QStringLiteral("99999"), 65535},
                          Case{QStringLiteral("abc"), 10808}}) {
        Outcome<std::optional<LocalPortChoice>> out;
        auto task = capture(m_dialogs.ShowEditPortDialogAsync(10808, false), out);
        settle();
        EXPECT_FALSE(item("lanAddressRow")->isVisible());
        typeInto("portBox", c.typed);
        // Return is pressed while the box still has the focus, so the typed text must be taken in
        // on this path too, without a click on the button moving the focus away.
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
        // The port is changed before leaving, so a cancel that still handed over the form would
        // show.
        typeInto("portBox", QStringLiteral("20000"));
        if (escape)
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click("closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        // The outer optional is filled because the task returned normally; the inner one is empty
        // because no choice was made.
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
        // Comparing through QByteArray compares the characters; two const char pointers would
        // compare addresses. The word escape stands for the key, and the other actions are object
        // names of buttons.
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
    // The notes area is hidden, not absent: item() must still find it, or it records a failure.
    EXPECT_FALSE(item("notesView")->isVisible());
    // Nothing has been clicked yet, so this also shows that Return stands for the primary button
    // as soon as the dialog is open.
    QTest::keyClick(&m_window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    EXPECT_EQ(out.value, std::optional<bool>(true));
}

TEST_F(DialogsTest, ShareLinkDialogCopiesTheLinkAndClosesByItsButtonOrEscape)
{
    const QString link = QStringLiteral("vless://00000000-0000-0000-0000-000000000000@example.org:443?security=tls#Tokyo");
    for (bool escape : {false, true}) {
        // Without this the second round would find the link left by the first and pass even if the
        // copy button did nothing.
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
        // The dialog has no result to compare, so an empty error is what shows that it ended by
        // returning and not by throwing.
        EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    }
}

TEST_F(DialogsTest, HotkeyRecorderTakesOnlyCombinationsWithAModifier)
{
    Outcome<HotkeyRecorderResult> out;
    // Two zeros mean that no combination is stored, so there is nothing to save and nothing to
    // clear, and both buttons start disabled.
    auto task = capture(m_dialogs.ShowHotkeyRecorderDialogAsync(QStringLiteral("Show window"), 0, 0), out);
    settle();
    EXPECT_EQ(dialog()->property("title").toString(), QStringLiteral("Show window"));
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    EXPECT_FALSE(item("secondaryButton")->isEnabled());
    // A key without a modifier brings up the message and leaves the primary button off. The valid
    // combination that follows has to take the message away again.
    QTest::keyClick(&m_window, Qt::Key_K);
    EXPECT_TRUE(item("invalidMessage")->isVisible());
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    QTest::keyClick(&m_window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(item("invalidMessage")->isVisible());
    EXPECT_EQ(textOf("displayText"), QStringLiteral("Ctrl+Shift+K"));
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    // Modifiers are bit flags: Ctrl and Shift together are 2 | 4 = 6. The key is the character
    // code of the capital letter, 0x4B for K. The last field marks a cleared combination and is
    // false for a recorded one.
    EXPECT_EQ(*out.value, (HotkeyRecorderResult{true, 2 | 4, 0x4B, false}));
}

TEST_F(DialogsTest, HotkeyRecorderClearAndCancel)
{
    struct Case
    {
        const char* action;
        HotkeyRecorderResult expected;
    };
    // Clearing and cancelling both give zeros for modifiers and key. They differ in the flags:
    // clearing counts as confirmed with the last field true, while closing leaves the first field
    // false.
    for (const Case& c :
         {Case{"secondaryButton", {true, 0, 0, true}}, Case{"closeButton", {false, 0, 0, false}}, Case{"escape", {false, 0, 0, false}}}) {
        Outcome<HotkeyRecorderResult> out;
        // Opens with a stored combination, 1 for Alt and 0x50 for P, so that there is something to
        // clear.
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
// Each value differs from what a reset leaves, so a field that was missed shows up. The blanks
// around the first server are there for the trimming check. Every call builds a new object, so a
// second call can serve as the untouched reference.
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
    // The false says that fake DNS is unavailable in this run.
    auto task = capture(m_dialogs.ShowDnsSettingsDialogAsync(settings, false), out);
    settle();
    EXPECT_EQ(textOf("directBox"), QStringLiteral(" 10.0.0.53 "));
    // The stored useipv6 is shown as the first choice, and saving without touching the box writes
    // UseIPv4.
    EXPECT_EQ(item("strategyBox")->property("currentIndex").toInt(), 0);
    EXPECT_FALSE(item("fakeDnsSwitch")->isEnabled());
    // The switch shows off although the stored value is true. Save must not write that shown state
    // back, which the last check of this test covers.
    EXPECT_FALSE(item("fakeDnsSwitch")->property("checked").toBool());
    typeInto("proxyBox", QStringLiteral("   "));
    click("proxyBoxPreset1");
    EXPECT_EQ(textOf("proxyBox"), QStringLiteral("1.1.1.1"));
    // Blank text again in place of the preset, so the save has to trim it to nothing. It is then
    // stored as no value and not as an empty string.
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
        // The reset has to reach the boxes and the layout has to settle before the next click is
        // aimed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("directBox").isEmpty(); }, Timeout));
        placed();
        EXPECT_TRUE(dialog()->property("visible").toBool());
        EXPECT_EQ(textOf("directBox"), QString());
        EXPECT_TRUE(item("cacheSwitch")->property("checked").toBool());
        EXPECT_FALSE(item("fakeDnsSwitch")->property("checked").toBool());
        click(save ? "primaryButton" : "closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        EXPECT_EQ(out.value, std::optional<bool>(save)) << out.error.toStdString();
        const auto untouched = dnsSettings();
        // After a save the settings hold the reset values; after a cancel they must equal a fresh
        // dnsSettings(), blanks around the first server included.
        EXPECT_EQ(settings->DirectDnsServer, save ? std::nullopt : untouched->DirectDnsServer);
        EXPECT_EQ(settings->ProxyDnsServer, save ? std::nullopt : untouched->ProxyDnsServer);
        EXPECT_EQ(settings->DnsQueryStrategy, save ? NullableString(QStringLiteral("UseIPv4")) : untouched->DnsQueryStrategy);
        // The cache goes from off to on by the reset and fake DNS from on to off, so one equals
        // save and the other its opposite.
        EXPECT_EQ(settings->DnsCacheEnabled, save);
        EXPECT_EQ(settings->FakeDnsEnabled, !save);
    }
}

namespace {
// Two plain servers and one chain, which is there to be left out of the choice. The entries are
// shared pointers, so a test can compare their ids with those in the chain it gets back.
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
    // The message is the visible sign that the click was handled. Only after it does it make sense
    // to watch whether the dialog closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("errorText") == Loc::GetString(QStringLiteral("ChainProxy_NameRequired")); }, Timeout));
    allowARefusedCloseToShow();
    EXPECT_FALSE(out.done);
    EXPECT_EQ(textOf("errorText"), Loc::GetString(QStringLiteral("ChainProxy_NameRequired")));
    typeInto("nameBox", QStringLiteral("Tokyo then Osaka"));
    // One Down in each box picks the first server, Tokyo, as the ids at the end confirm. Entry and
    // exit are then the same server, which is the second reason to refuse.
    item("entryBox")->forceActiveFocus();
    QTest::keyClick(&m_window, Qt::Key_Down);
    item("exitBox")->forceActiveFocus();
    QTest::keyClick(&m_window, Qt::Key_Down);
    click("primaryButton");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return textOf("errorText") == Loc::GetString(QStringLiteral("ChainProxy_EntryExitSame")); }, Timeout));
    allowARefusedCloseToShow();
    EXPECT_FALSE(out.done);
    EXPECT_EQ(textOf("errorText"), Loc::GetString(QStringLiteral("ChainProxy_EntryExitSame")));
    // One more Down moves the exit on to Osaka. The two ends differ now and the form is accepted.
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
    // Cancelling is a normal return with a null pointer, so the value is filled and only the
    // pointer in it is empty.
    EXPECT_EQ(*out.value, nullptr);
}

namespace {
// Start values that make a change or its absence visible. The interface name is in capitals to
// test the lookup against eth0, and the leak guard is a setting the dialog has to leave alone.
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
        // The tunnel interface of the fixture is missing from the choice, and Automatic comes
        // first.
        EXPECT_EQ(interfaces->property("model").toStringList(),
                  QStringList({QStringLiteral("Automatic"), QStringLiteral("eth0"), QStringLiteral("wlan0")}));
        // ETH0 is found as eth0 whatever its case, at index 1 after Automatic.
        EXPECT_EQ(interfaces->property("currentIndex").toInt(), 1);
        // The typed 10000 is not kept: a confirmed dialog stores 1500, while a cancelled one
        // leaves 9000.
        typeInto("mtuBox", QStringLiteral("10000"));
        interfaces->forceActiveFocus();
        // Moves from eth0 to wlan0, the name stored on confirmation. On cancel even the capitals
        // of ETH0 must survive.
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
    // Shared, because the work takes copies of the pointers and does not depend on this object.
    // Atomic, because the work blocks its own thread while it waits and the test sets the flag
    // from the thread that drives the dialog.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    // Written when the waiting ends: true if the token had asked for a stop, false if the test
    // released the work.
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);
    bool fail = false;

    IDialogService::ProgressWork work() const
    {
        auto released = release;
        auto cancelled = sawCancel;
        const bool failing = fail;
        // There is no co_await in the body, so it runs to its end within the call that starts it
        // and the captures stay valid. A suspension added here would make it depend on the closure
        // living longer than the coroutine.
        return [released, cancelled, failing](ProgressSink sink, CancellationToken token) -> QCoro::Task<void> {
            sink(ProgressDialogUpdate{QStringLiteral("Downloading 2.1.0.3"), 40.0});
            while (!released->load() && !token.isCancellationRequested())
                QThread::msleep(5);
            // Stored before the throw, so the failing case reports it as well.
            cancelled->store(token.isCancellationRequested());
            if (failing)
                throw std::runtime_error("the package failed its check");
            // This is what makes the lambda a coroutine; with the throw and the loop alone it
            // would be an ordinary function with no task to return.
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
    // The cancelled work returns without throwing, yet the awaited call is expected to end with
    // this exception. Taking the text from the exception itself avoids repeating its wording.
    const QString cancelled = QString::fromUtf8(OperationCanceledError().what());
    for (const Case& c :
         {Case{"completes", false, false, QString()}, Case{"fails", true, false, QStringLiteral("the package failed its check")},
          Case{"cancelled", false, true, cancelled}}) {
        ScriptedWork script;
        script.fail = c.fail;
        Outcome<bool> out;
        auto task = captureVoid(m_dialogs.ShowProgressBarDialogAsync(QStringLiteral("Update"), script.work(), nullptr), out);
        settle();
        // Once the report is on screen the work is known to be running, so the release or the
        // cancel below meets it in its loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("messageText") == QStringLiteral("Downloading 2.1.0.3"); }, 3000)) << c.name;
        EXPECT_FALSE(item("progressBar")->property("indeterminate").toBool());
        EXPECT_EQ(item("progressBar")->property("value").toDouble(), 40.0);
        // Becomes null if the dialog is destroyed, so the last check accepts a dialog that is
        // hidden as well as one that is gone.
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

namespace {
// The server editor's optional controls, by the name of their box.
const char* const EditorControls[] = {
    "cipherBox",        "boxUsername",        "boxPassword",     "boxUuid",
    "boxAlterId",       "transportBox",       "boxPath",         "boxWsHost",
    "xhttpModeBox",     "boxXhttpExtra",      "securityBox",     "boxSni",
    "boxFingerprint",   "allowInsecureBox",   "useSystemCaBox",  "boxPinnedPeerCertSha256",
    "boxEchConfigList", "boxPublicKey",       "boxShortId",      "boxSpiderX",
    "boxFlow",          "boxVlessEncryption", "boxWgPrivateKey", "boxWgLocalAddress",
    "boxWgMtu",
};

// An entry with values that only some combinations use, such as the path for ws and the ECH list
// for tls. The save test switches to trojan with reality and expects the ECH list to be gone.
std::shared_ptr<ServerEntry> storedVless()
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("Tokyo"));
    server->SetHost(QStringLiteral("tokyo.example.org"));
    server->SetPort(8443);
    server->SetProtocol(QStringLiteral("vless"));
    server->SetUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    server->SetNetwork(QStringLiteral("ws"));
    server->SetPath(QStringLiteral("/ws"));
    server->SetSecurity(QStringLiteral("tls"));
    server->SetSni(QStringLiteral("tokyo.example.org"));
    server->SetEchConfigList(QStringLiteral("AEX+DQBB"));
    server->SetFinalmask(QStringLiteral("{\"udp\":[]}"));
    return server;
}
} // namespace

TEST_F(DialogsTest, ServerEditorShowsOnlyTheControlsOfTheChosenCombination)
{
    struct Case
    {
        const char* protocol; // as the protocol choice shows it
        // Null where the case shows no transport box; the security below works the same way.
        const char* transport;
        const char* security;
        // The complete set: every name in EditorControls that is not listed here must be hidden.
        QStringList shown;
    };
    // Between them the cases show each name in EditorControls at least once, so no control passes
    // merely by always being hidden. Keep that true when a control is added.
    const QList<Case> cases{
        {"Shadowsocks", "tcp", "none", {"cipherBox", "boxPassword", "transportBox", "securityBox"}},
        {"VLESS",
         "xhttp",
         "tls",
         {"boxUuid", "transportBox", "boxPath", "boxWsHost", "xhttpModeBox", "boxXhttpExtra", "securityBox", "boxSni", "boxFingerprint",
          "allowInsecureBox", "useSystemCaBox", "boxPinnedPeerCertSha256", "boxEchConfigList", "boxFlow", "boxVlessEncryption"}},
        {"VMess",
         "grpc",
         "reality",
         {"boxUuid", "boxAlterId", "transportBox", "boxPath", "securityBox", "boxSni", "boxFingerprint", "allowInsecureBox", "boxPublicKey",
          "boxShortId", "boxSpiderX"}},
        {"Hysteria 2", nullptr, nullptr, {"boxPassword", "boxSni", "allowInsecureBox", "useSystemCaBox", "boxPinnedPeerCertSha256"}},
        {"AnyTLS",
         nullptr,
         "tls",
         {"boxPassword", "securityBox", "boxSni", "boxFingerprint", "allowInsecureBox", "useSystemCaBox", "boxPinnedPeerCertSha256"}},
        {"SOCKS", nullptr, nullptr, {"boxUsername", "boxPassword"}},
        {"WireGuard", nullptr, nullptr, {"boxWgPrivateKey", "boxWgLocalAddress", "boxWgMtu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        Outcome<std::shared_ptr<ServerEntry>> out;
        auto task = capture(m_dialogs.ShowEditServerDialogAsync(nullptr), out);
        settle();
        // The protocol comes first because the security choices depend on it, and a later change
        // of protocol could replace what was chosen.
        choose("protocolBox", QString::fromUtf8(c.protocol));
        if (c.transport)
            choose("transportBox", QString::fromLatin1(c.transport));
        if (c.security)
            choose("securityBox", QString::fromLatin1(c.security));
        for (const char* control : EditorControls)
            EXPECT_EQ(item(control)->isVisible(), c.shown.contains(QString::fromLatin1(control))) << control;
        // Always there.
        for (const char* control : {"boxName", "boxHost", "boxPort", "protocolBox", "boxFinalmask"})
            EXPECT_TRUE(item(control)->isVisible()) << control;
        QTest::keyClick(&m_window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    }
}

TEST_F(DialogsTest, ServerEditorSecurityChoicesFollowTheProtocolOnScreen)
{
    Outcome<std::shared_ptr<ServerEntry>> out;
    auto task = capture(m_dialogs.ShowEditServerDialogAsync(nullptr), out);
    settle();
    EXPECT_EQ(item("securityBox")->property("displayText").toString(), QStringLiteral("none"));
    choose("protocolBox", QStringLiteral("Trojan"));
    // Nobody chose tls: the change of protocol moved the box on from none.
    EXPECT_EQ(item("securityBox")->property("displayText").toString(), QStringLiteral("tls"));
    choose("protocolBox", QStringLiteral("AnyTLS"));
    // There is no none for AnyTLS, so the list itself changes with the protocol and not only the
    // selected item.
    EXPECT_EQ(item("securityBox")->property("model").toStringList(), QStringList({QStringLiteral("tls"), QStringLiteral("reality")}));
    choose("protocolBox", QStringLiteral("Shadowsocks"));
    EXPECT_EQ(item("securityBox")->property("model").toStringList().value(0), QStringLiteral("none"));
    // Shadowsocks offers none again, but the box stays on tls. Going back to a protocol does not
    // bring back the earlier choice as long as the current one is still allowed.
    EXPECT_EQ(item("securityBox")->property("displayText").toString(), QStringLiteral("tls"));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
}

TEST_F(DialogsTest, ServerEditorSaveWritesTheTypedFieldsIntoTheEditedEntry)
{
    const auto server = storedVless();
    Outcome<std::shared_ptr<ServerEntry>> out;
    auto task = capture(m_dialogs.ShowEditServerDialogAsync(server), out);
    settle();
    EXPECT_EQ(dialog()->property("title").toString(), Loc::GetString(QStringLiteral("EditServer_EditTitle")));
    EXPECT_EQ(textOf("boxHost"), QStringLiteral("tokyo.example.org"));
    EXPECT_EQ(textOf("boxPort"), QStringLiteral("8443"));
    // The blanks are trimmed on Save, so Tokyo 2 is what gets stored.
    typeInto("boxName", QStringLiteral("  Tokyo 2  "));
    typeInto("boxPort", QStringLiteral("70000"));
    // The step up starts from 70000, which is over the limit, and ends at 65535. One step down
    // from there gives 65534, the port expected in the entry.
    click("upPort");
    EXPECT_EQ(textOf("boxPort"), QStringLiteral("65535"));
    click("downPort");
    EXPECT_EQ(textOf("boxPort"), QStringLiteral("65534"));
    // Chosen before the protocol changes: reality and the public key have to survive the move to
    // Trojan.
    choose("securityBox", QStringLiteral("reality"));
    typeInto("boxPublicKey", QStringLiteral("pbk"));
    EXPECT_EQ(textOf("boxPublicKey"), QStringLiteral("pbk"));
    choose("protocolBox", QStringLiteral("Trojan"));
    typeInto("boxPassword", QStringLiteral("secret"));
    EXPECT_EQ(item("boxPassword")->property("echoMode").toInt(), 2); // masked
    click("revealButton");
    // Echo mode 0 is TextInput.Normal; the 2 before it is TextInput.Password.
    EXPECT_EQ(item("boxPassword")->property("echoMode").toInt(), 0);
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    ASSERT_EQ(*out.value, server); // changed in place
    EXPECT_EQ(server->Name(), NullableString(QStringLiteral("Tokyo 2")));
    EXPECT_EQ(server->Port(), 65534);
    EXPECT_EQ(server->Protocol(), NullableString(QStringLiteral("trojan")));
    EXPECT_EQ(server->Password(), NullableString(QStringLiteral("secret")));
    EXPECT_EQ(server->Security(), NullableString(QStringLiteral("reality")));
    EXPECT_EQ(server->PublicKey(), NullableString(QStringLiteral("pbk")));
    // This field was not typed by the test. Save fills it with a capital letter, while the
    // security value keeps its lower case.
    EXPECT_EQ(server->Encryption(), NullableString(QStringLiteral("Reality")));
    // What trojan with reality does not use is cleared on Save.
    EXPECT_EQ(server->EchConfigList().value_or(QString()), QString());
}

TEST_F(DialogsTest, ServerEditorAddsANewServerWithTheBoxesRules)
{
    struct Case
    {
        QString port;
        int stored;
    };
    // An empty box and text without a number are treated differently: the first stores 0, the
    // second 443. A typed 0 is raised to 1, and 8388 is kept as it is.
    for (const Case& c :
         {Case{QString(), 0}, Case{QStringLiteral("abc"), 443}, Case{QStringLiteral("0"), 1}, Case{QStringLiteral("8388"), 8388}}) {
        SCOPED_TRACE(c.port.toStdString());
        Outcome<std::shared_ptr<ServerEntry>> out;
        auto task = capture(m_dialogs.ShowEditServerDialogAsync(nullptr), out);
        settle();
        EXPECT_EQ(dialog()->property("title").toString(), Loc::GetString(QStringLiteral("EditServer_AddTitle")));
        typeInto("boxHost", QStringLiteral("ss.example.org"));
        typeInto("boxPort", c.port);
        QTest::keyClick(&m_window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value() && *out.value) << out.error.toStdString();
        const auto& server = *out.value;
        EXPECT_EQ(server->Host(), NullableString(QStringLiteral("ss.example.org")));
        EXPECT_EQ(server->Port(), c.stored);
        // From here on the fields were not touched, so they show what a new server starts with.
        // The protocol is stored under its short name and not as the choice displays it.
        EXPECT_EQ(server->Protocol(), NullableString(QStringLiteral("ss")));
        EXPECT_EQ(server->Encryption(), NullableString(QStringLiteral("aes-128-gcm")));
        EXPECT_EQ(server->Network(), NullableString(QStringLiteral("tcp")));
        EXPECT_EQ(server->Security(), NullableString(QStringLiteral("none")));
    }
}

TEST_F(DialogsTest, ServerEditorCancelLeavesTheStoredEntryAsItWas)
{
    for (bool escape : {false, true}) {
        const auto server = storedVless();
        // A serialized snapshot compares every field the serializer writes, where a hand-picked
        // list of getters could miss one.
        const QByteArray before = AppJsonSerializerContext::Write(QList<std::shared_ptr<ServerEntry>>{server});
        Outcome<std::shared_ptr<ServerEntry>> out;
        auto task = capture(m_dialogs.ShowEditServerDialogAsync(server), out);
        settle();
        typeInto("boxName", QStringLiteral("Changed"));
        typeInto("boxPort", QStringLiteral("1"));
        // Switching the protocol swaps most of the controls and so gives an edit the widest chance
        // to leak into the stored entry.
        choose("protocolBox", QStringLiteral("WireGuard"));
        typeInto("boxWgPrivateKey", QStringLiteral("key"));
        if (escape)
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click("closeButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        EXPECT_EQ(*out.value, nullptr);
        EXPECT_EQ(AppJsonSerializerContext::Write(QList<std::shared_ptr<ServerEntry>>{server}), before);
    }
}

namespace {
using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;

// The default interval of 0 is what the edit panel shows as its first choice.
SubscriptionPtr subscription(const QString& name, const QString& url, int interval = 0)
{
    auto s = std::make_shared<SubscriptionEntry>();
    s->SetName(name);
    s->SetUrl(url);
    s->SetAutoRefreshIntervalMinutes(interval);
    return s;
}

// Three subscriptions: one with usage, one without, one whose last update failed.
QList<SubscriptionPtr> subscriptionRows()
{
    auto withUsage = subscription(QStringLiteral("Airport"), QStringLiteral("https://air.example/sub"), 720);
    SubscriptionUserInfo usage;
    usage.Up = 1024 * 1024;
    // The LL suffix keeps the product in 64 bits: 3 * 1024 * 1024 * 1024 is 3221225472, above the
    // 2147483647 that a 32-bit int can hold.
    usage.Down = 3LL * 1024 * 1024 * 1024;
    usage.Total = 100LL * 1024 * 1024 * 1024;
    withUsage->SetUsage(usage);
    // Without usage data the row has no traffic line and shows its URL instead.
    auto plain = subscription(QStringLiteral("Home"), QStringLiteral("https://home.example/list?token=abc"));
    auto failed = subscription(QStringLiteral("Office 办公室"), QStringLiteral("https://office.example/s"), 60);
    failed->SetLastError(QStringLiteral("Update failed: connection refused"));
    return {withUsage, plain, failed};
}

// The server list's three operations: refreshes mark their rows busy and run
// until released; every call is recorded.
struct SubscriptionOperations : QObject
{
    // One inner list for each call, so refreshing a single row and updating all are told apart by
    // the length of the list.
    QList<QList<SubscriptionPtr>> refreshed;
    QList<SubscriptionPtr> deleted;
    QList<SubscriptionPtr> edited;
    // Makes the delete operation answer false and put the reason on the row, while the call is
    // still recorded.
    bool refuseDelete = false;
    // Read at the moment a refresh starts. When it is false the run gets a null flag and does not
    // wait.
    bool hold = false;
    // Shared with the running coroutines, so a run that is still waiting has a valid flag. A plain
    // bool is enough, as the coroutine polls it from the same event loop the test runs on.
    std::shared_ptr<bool> released = std::make_shared<bool>(false);

    // The callbacks capture this, so the operations object must outlive the view model. The tests
    // declare it first for that reason.
    std::unique_ptr<ManageSubscriptionsViewModel> make(const QList<SubscriptionPtr>& rows)
    {
        return std::make_unique<ManageSubscriptionsViewModel>(
            rows,
            [this](QList<SubscriptionPtr> list, ManageSubscriptionsViewModel::ProgressCallback progress) {
                refreshed << list;
                return run(list, std::move(progress), hold ? released : nullptr);
            },
            [this](SubscriptionPtr s) {
                deleted << s;
                return answer(s, refuseDelete);
            },
            [this](SubscriptionPtr s) {
                edited << s;
                return done();
            });
    }
    // The parameters are taken by value: the coroutine suspends, and references to the caller's
    // objects could be dangling when it goes on.
    static QCoro::Task<void> run(QList<SubscriptionPtr> list, ManageSubscriptionsViewModel::ProgressCallback progress,
                                 std::shared_ptr<bool> until)
    {
        // Done before the first suspension, so the rows are already busy when the call returns to
        // the view model.
        for (const auto& s : list)
            s->SetIsBusy(true);
        // Comes back to the event loop every 10 ms instead of blocking, because the dialog under
        // test needs the same thread to draw and to take clicks.
        while (until && !*until) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(10);
            co_await tick;
        }
        int count = 0;
        // Progress counts finished rows: for three subscriptions the callback gets 1 of 3, 2 of 3
        // and 3 of 3, each time after the row has lost its busy mark.
        for (const auto& s : list) {
            s->SetIsBusy(false);
            if (progress)
                progress(++count, int(list.size()));
        }
    }
    // A refusal is an ordinary false and not an exception. The row's error is set before the
    // answer, so it is there when the view model reads the result.
    static QCoro::Task<bool> answer(SubscriptionPtr s, bool refuse)
    {
        if (refuse)
            s->SetLastError(Loc::GetString(QStringLiteral("Subscription_StopFirst_Delete")));
        co_return !refuse;
    }
    static QCoro::Task<void> done() { co_return; }
};
} // namespace

TEST_F(DialogsTest, SubscriptionsDialogButtonsFollowThePageAndAddGivesTheNewSubscription)
{
    SubscriptionOperations operations;
    auto viewModel = operations.make(subscriptionRows());
    // Index 1 is the page that manages the list, index 0 the one that adds a subscription.
    viewModel->SetSelectedIndex(1);
    Outcome<SubscriptionPtr> out;
    auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
    settle();
    // The primary button belongs to the add page alone; the manage page has only its closing
    // button, labelled Done.
    EXPECT_FALSE(item("primaryButton")->isVisible());
    EXPECT_EQ(textOf("closeButton"), Loc::GetString(QStringLiteral("Dialog_Done")));
    EXPECT_EQ(textOf("titleText"), Loc::GetString(QStringLiteral("Subscription_DialogTitle_Manage")));

    click("addPageButton");
    EXPECT_EQ(viewModel->SelectedIndex(), 0);
    EXPECT_TRUE(item("primaryButton")->isVisible());
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    EXPECT_EQ(textOf("primaryButton"), Loc::GetString(QStringLiteral("Dialog_Add")));
    EXPECT_EQ(textOf("closeButton"), Loc::GetString(QStringLiteral("Dialog_Cancel")));
    EXPECT_EQ(textOf("titleText"), Loc::GetString(QStringLiteral("Subscription_DialogTitle_Add")));
    // Blanks alone count as no address, so the button must stay off although the box is not empty.
    typeInto("urlBox", QStringLiteral("   "));
    EXPECT_FALSE(item("primaryButton")->isEnabled());
    typeInto("urlBox", QStringLiteral(" https://new.example/sub "));
    EXPECT_TRUE(item("primaryButton")->isEnabled());
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value() && *out.value) << out.error.toStdString();
    EXPECT_EQ((*out.value)->Url(), NullableString(QStringLiteral("https://new.example/sub")));
    // No name was typed, so the host of the trimmed URL serves as the name.
    EXPECT_EQ((*out.value)->Name(), NullableString(QStringLiteral("new.example")));
}

TEST_F(DialogsTest, SubscriptionsDialogGivesNothingUnlessTheAddPageIsConfirmed)
{
    struct Case
    {
        int page;
        const char* action;
    };
    for (const Case& c : {Case{0, "closeButton"}, Case{0, "escape"}, Case{1, "closeButton"}}) {
        SCOPED_TRACE(c.action);
        SubscriptionOperations operations;
        auto viewModel = operations.make(subscriptionRows());
        // An address is there in every case, so an empty result comes from the way the dialog was
        // left and not from an empty form.
        viewModel->SetSubscriptionUrl(QStringLiteral("https://typed.example/sub"));
        viewModel->SetSelectedIndex(c.page);
        Outcome<SubscriptionPtr> out;
        auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
        settle();
        if (QByteArray(c.action) == "escape")
            QTest::keyClick(&m_window, Qt::Key_Escape);
        else
            click(c.action);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
        EXPECT_EQ(*out.value, nullptr);
    }
}

TEST_F(DialogsTest, SubscriptionRowsShowTheirTrafficLineOrUrlAndTheirError)
{
    SubscriptionOperations operations;
    auto viewModel = operations.make(subscriptionRows());
    viewModel->SetSelectedIndex(1);
    Outcome<SubscriptionPtr> out;
    auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
    settle();
    EXPECT_FALSE(item("emptyState")->isVisible());
    EXPECT_EQ(textOf("countText"), Loc::Format(QStringLiteral("Subscription_Count"), {3}));
    // Row controls carry their row number at the end of the name. Row 0 has usage data, so its
    // traffic line takes the place of the URL; row 1 has none and shows the URL.
    EXPECT_TRUE(item("trafficText0")->isVisible());
    EXPECT_FALSE(item("urlText0")->isVisible());
    EXPECT_FALSE(item("trafficText1")->isVisible());
    EXPECT_TRUE(item("urlText1")->isVisible());
    EXPECT_EQ(textOf("urlText1"), QStringLiteral("https://home.example/list?token=abc"));
    EXPECT_FALSE(item("errorText1")->isVisible());
    EXPECT_TRUE(item("errorText2")->isVisible());
    EXPECT_EQ(textOf("errorText2"), QStringLiteral("Update failed: connection refused"));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
}

TEST_F(DialogsTest, SubscriptionsDialogWithoutSubscriptionsShowsItsEmptyState)
{
    SubscriptionOperations operations;
    auto viewModel = operations.make({});
    viewModel->SetSelectedIndex(1);
    Outcome<SubscriptionPtr> out;
    auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
    settle();
    EXPECT_TRUE(item("emptyState")->isVisible());
    EXPECT_FALSE(item("subscriptionList")->isVisible());
    EXPECT_FALSE(item("refreshAllButton")->isVisible());
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
}

TEST_F(DialogsTest, ARefreshingSubscriptionRowIsBusyWhileTheOthersStayUsable)
{
    SubscriptionOperations operations;
    // Set before the click, because the refresh callback reads it when it is called.
    operations.hold = true;
    const auto rows = subscriptionRows();
    auto viewModel = operations.make(rows);
    viewModel->SetSelectedIndex(1);
    Outcome<SubscriptionPtr> out;
    auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
    settle();
    click("refreshButton1");
    // Checked without waiting: the callback records the list during the click, and the run then
    // stays held with the row busy.
    ASSERT_EQ(operations.refreshed.size(), 1);
    EXPECT_EQ(operations.refreshed[0], QList<SubscriptionPtr>{rows[1]});
    EXPECT_TRUE(item("busyRing1")->isVisible());
    for (const char* button : {"editButton1", "deleteButton1"})
        EXPECT_FALSE(item(button)->isEnabled()) << button;
    // The busy ring takes the place of the refresh button, while edit and delete stay in view but
    // disabled.
    EXPECT_FALSE(item("refreshButton1")->isVisible());
    for (const char* button : {"refreshButton0", "editButton0", "deleteButton2"})
        EXPECT_TRUE(item(button)->isEnabled()) << button;
    *operations.released = true;
    // The held run sees the flag at its next tick, so the row becomes usable shortly after and not
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("editButton1")->isEnabled(); }, 3000));
    EXPECT_FALSE(item("busyRing1")->isVisible());

    // Update all: the whole list, its counter on the button, the button off meanwhile.
    *operations.released = false;
    // With the flag false again this run is held too, before its first progress call, so the
    // counter stands at 0 of 3.
    click("refreshAllButton");
    ASSERT_EQ(operations.refreshed.size(), 2);
    EXPECT_EQ(operations.refreshed[1], rows);
    EXPECT_FALSE(item("refreshAllButton")->isEnabled());
    EXPECT_EQ(textOf("refreshAllText"), Loc::Format(QStringLiteral("Subscription_UpdatingAll"), {0, 3}));
    *operations.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("refreshAllButton")->isEnabled(); }, 3000));
    EXPECT_EQ(textOf("refreshAllText"), Loc::GetString(QStringLiteral("Subscription_UpdateAll")));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
}

TEST_F(DialogsTest, SubscriptionEditPanelOpensWithTheStoredValuesAndCommitsThroughTheViewModel)
{
    SubscriptionOperations operations;
    const auto rows = subscriptionRows();
    auto viewModel = operations.make(rows);
    viewModel->SetSelectedIndex(1);
    Outcome<SubscriptionPtr> out;
    auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
    settle();
    click("editButton0");
    // The panel is a popup with an opening of its own, so the settled dialog beneath says nothing
    // about it.
    settlePopup("editPanel");
    EXPECT_TRUE(popup("editPanel")->property("visible").toBool());
    EXPECT_EQ(textOf("editUrlBox"), QStringLiteral("https://air.example/sub"));
    EXPECT_EQ(textOf("editNameBox"), QStringLiteral("Airport"));
    EXPECT_EQ(item("editIntervalBox")->property("currentIndex").toInt(), 3); // 720 minutes
    typeInto("editUrlBox", QString());
    EXPECT_FALSE(item("editConfirmButton")->isEnabled());
    typeInto("editUrlBox", QStringLiteral(" https://air.example/v2 "));
    EXPECT_TRUE(item("editConfirmButton")->isEnabled());
    // An emptied name is allowed: the host of the new URL takes its place, which gives
    // air.example.
    typeInto("editNameBox", QString());
    // One hour is stored in minutes, hence the 60 below.
    choose("editIntervalBox", Loc::Format(QStringLiteral("Subscription_IntervalHours"), {1}));
    click("editConfirmButton");
    EXPECT_FALSE(popup("editPanel")->property("visible").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return operations.edited.size() == 1; }, 3000));
    // The callback gets the very object from the list, not a copy, so the new values can be read
    // from the test's own row.
    EXPECT_EQ(operations.edited[0], rows[0]);
    EXPECT_EQ(rows[0]->Url(), NullableString(QStringLiteral("https://air.example/v2")));
    EXPECT_EQ(rows[0]->Name(), NullableString(QStringLiteral("air.example")));
    EXPECT_EQ(rows[0]->AutoRefreshIntervalMinutes(), 60);

    // Opened again on another row: its own stored values, nothing left over.
    click("editButton1");
    settlePopup("editPanel");
    EXPECT_EQ(textOf("editUrlBox"), QStringLiteral("https://home.example/list?token=abc"));
    EXPECT_EQ(item("editIntervalBox")->property("currentIndex").toInt(), 0);
    // The first Escape closes only the panel and the second one the dialog. Neither may count as a
    // commit, so the number of edits stays at 1.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    EXPECT_FALSE(popup("editPanel")->property("visible").toBool());
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    EXPECT_EQ(operations.edited.size(), 1);
}

TEST_F(DialogsTest, SubscriptionDeleteAsksFirstAndKeepsARefusedRowWithItsError)
{
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        SubscriptionOperations operations;
        operations.refuseDelete = refuse;
        const auto rows = subscriptionRows();
        auto viewModel = operations.make(rows);
        viewModel->SetSelectedIndex(1);
        Outcome<SubscriptionPtr> out;
        auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
        settle();
        click("deleteButton1");
        settlePopup("deletePanel");
        EXPECT_TRUE(popup("deletePanel")->property("visible").toBool());
        // The delete button only opens the question. The operation must not have been called
        // before the confirmation.
        EXPECT_TRUE(operations.deleted.isEmpty());
        click("deleteConfirmButton");
        EXPECT_FALSE(popup("deletePanel")->property("visible").toBool());
        ASSERT_TRUE(QTest::qWaitFor([&] { return operations.deleted.size() == 1; }, 3000));
        EXPECT_EQ(operations.deleted[0], rows[1]);
        // An accepted delete brings the count from 3 to 2. A refused one leaves it at 3, so for
        // that case the wait is over at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return textOf("countText") == Loc::Format(QStringLiteral("Subscription_Count"), {refuse ? 3 : 2}); }, Timeout));
        placed();
        EXPECT_EQ(textOf("countText"), Loc::Format(QStringLiteral("Subscription_Count"), {refuse ? 3 : 2}));
        // A refused row keeps its place and shows the reason. After an accepted delete the rows
        // below move up, so row 1 is now the former row 2.
        if (refuse)
            EXPECT_EQ(textOf("errorText1"), Loc::GetString(QStringLiteral("Subscription_StopFirst_Delete")));
        else
            EXPECT_EQ(textOf("urlText1"), QStringLiteral("https://office.example/s"));
        QTest::keyClick(&m_window, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    }
}

TEST_F(DialogsTest, AddRuleBrowseAddsPickedProgramsAndFoldersOnce)
{
    // The number after the paths is an error code, with 0 for success. Curl has a capital letter
    // so that it has to be recognised as the curl already typed.
    m_picker.ExecutablesAnswer = FilePickResult{{QStringLiteral("/usr/bin/firefox"), QStringLiteral("/usr/bin/Curl")}, 0};
    // The doubled slash at the end has to come out as a single one, which marks the value as a
    // folder.
    m_picker.FolderAnswer = FilePickResult{{QStringLiteral("/opt/tools//")}, 0};
    Outcome<std::optional<CustomRoutingRule>> out;
    auto task = capture(m_dialogs.ShowAddRuleDialogAsync(std::nullopt, nullptr), out);
    settle();
    EXPECT_FALSE(item("browsePanel")->isVisible());
    choose("typeBox", Loc::GetString(QStringLiteral("AddRule_TypeProcess")));
    EXPECT_TRUE(item("browsePanel")->isVisible());
    EXPECT_EQ(textOf("hintText"), Loc::GetString(QStringLiteral("AddRule_HintProcess")));
    typeInto("valuesBox", QStringLiteral("curl"));
    // In this box Return makes a new line and does not confirm the dialog. Two of them leave an
    // empty line in the middle, and the loop below then adds CURL with a blank at its end.
    QTest::keyClick(&m_window, Qt::Key_Return);
    QTest::keyClick(&m_window, Qt::Key_Return);
    for (const QChar c : QStringLiteral("CURL "))
        QTest::keyClick(&m_window, c.toLatin1());

    click("browseButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_picker.ExecutableCalls == 1 && !m_picker.IsOpen(); }, 3000));
    // Adding a pick tidies the whole box: the empty line goes, and CURL with its blank is dropped
    // as a repeat of curl. The picked Curl is a repeat too, so only firefox is added, by its file
    // name without the directory.
    EXPECT_EQ(textOf("valuesBox"), QStringLiteral("curl\nfirefox"));

    choose("browseFormatBox", Loc::GetString(QStringLiteral("AddRule_FormatFolder")));
    EXPECT_EQ(textOf("browseLabel"), Loc::GetString(QStringLiteral("AddRule_BrowseFolder")));
    click("browseButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_picker.FolderCalls == 1; }, 3000));
    // The call count only shows that the picker was asked; the text that follows from its answer
    // gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("valuesBox") == QStringLiteral("curl\nfirefox\n/opt/tools/"); }, Timeout));
    placed();
    EXPECT_EQ(textOf("valuesBox"), QStringLiteral("curl\nfirefox\n/opt/tools/"));

    choose("outboundBox", Loc::GetString(QStringLiteral("AddRule_OutboundDirect")));
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value() && out.value->has_value()) << out.error.toStdString();
    const CustomRoutingRule& rule = **out.value;
    EXPECT_EQ(rule.Type, NullableString(QStringLiteral("process")));
    EXPECT_EQ(rule.OutboundTag, NullableString(QStringLiteral("direct")));
    EXPECT_TRUE(rule.IsEnabled);
    EXPECT_EQ(rule.MatchValues(), QStringList({QStringLiteral("curl"), QStringLiteral("firefox"), QStringLiteral("/opt/tools/")}));
}

TEST_F(DialogsTest, AddRuleRefusesToCloseWhileThePickerIsOpen)
{
    // Keeps the picker open after the click until Release is called further down.
    m_picker.Hold = true;
    m_picker.ExecutablesAnswer = FilePickResult{{QStringLiteral("/usr/bin/ssh")}, 0};
    CustomRoutingRule stored;
    stored.Type = QStringLiteral("process");
    stored.SetMatchValues({QStringLiteral("git")});
    Outcome<std::optional<CustomRoutingRule>> out;
    auto task = capture(m_dialogs.ShowAddRuleDialogAsync(stored, nullptr), out);
    settle();
    click("browseButton");
    ASSERT_TRUE(m_picker.IsOpen());
    EXPECT_EQ(textOf("browseLabel"), Loc::GetString(QStringLiteral("AddRule_PickerWaiting")));
    for (const char* control : {"browseButton", "browseFormatBox", "typeBox", "primaryButton"})
        EXPECT_FALSE(item(control)->isEnabled()) << control;
    // The close button looks usable, but while the picker is open neither it nor Escape may close
    // the dialog.
    EXPECT_TRUE(item("closeButton")->isEnabled());
    QTest::keyClick(&m_window, Qt::Key_Escape);
    click("closeButton");
    allowARefusedCloseToShow();
    EXPECT_FALSE(out.done);
    EXPECT_TRUE(dialog()->property("visible").toBool());

    m_picker.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("primaryButton")->isEnabled(); }, 3000));
    EXPECT_EQ(textOf("valuesBox"), QStringLiteral("git\nssh"));
    EXPECT_EQ(textOf("browseLabel"), Loc::GetString(QStringLiteral("AddRule_BrowseExe")));
    // With the picker gone Escape works again, and it gives nothing although ssh had been added to
    // the values.
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
    ASSERT_TRUE(out.value.has_value()) << out.error.toStdString();
    EXPECT_FALSE(out.value->has_value());
}

TEST_F(DialogsTest, AddRuleShowsPickerFailuresAndEmptyValuesAndStaysOpen)
{
    // No paths and a code other than 0 make this a failed pick. The dialog is expected to show the
    // code in hexadecimal.
    m_picker.ExecutablesAnswer = FilePickResult{{}, 0x80070005};
    CustomRoutingRule stored;
    stored.Type = QStringLiteral("ip");
    stored.SetMatchValues({QStringLiteral("10.0.0.0/8"), QStringLiteral("geoip:private")});
    Outcome<std::optional<CustomRoutingRule>> out;
    auto task = capture(m_dialogs.ShowAddRuleDialogAsync(stored, nullptr), out);
    settle();
    EXPECT_EQ(dialog()->property("title").toString(), Loc::GetString(QStringLiteral("AddRule_EditTitle")));
    EXPECT_EQ(item("typeBox")->property("currentIndex").toInt(), 1);
    EXPECT_EQ(textOf("valuesBox"), QStringLiteral("10.0.0.0/8\ngeoip:private"));
    EXPECT_FALSE(item("browsePanel")->isVisible());

    // The values belong to the form and not to the type, so changing the type must keep them as
    // they are.
    choose("typeBox", Loc::GetString(QStringLiteral("AddRule_TypeProcess")));
    EXPECT_EQ(textOf("valuesBox"), QStringLiteral("10.0.0.0/8\ngeoip:private")); // kept
    click("browseButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("errorText")->isVisible(); }, 3000));
    EXPECT_EQ(textOf("errorText"), Loc::Format(QStringLiteral("AddRule_PickerFailed"), {QStringLiteral("0x80070005")}));
    EXPECT_TRUE(item("browseButton")->isEnabled());

    // Blanks alone count as no values. The refusal uses the same label as the picker failure, so
    // its text has to replace the earlier one.
    typeInto("valuesBox", QStringLiteral("  "));
    click("primaryButton");
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("errorText") == Loc::GetString(QStringLiteral("AddRule_ErrorEmpty")); }, Timeout));
    allowARefusedCloseToShow();
    EXPECT_FALSE(out.done);
    EXPECT_EQ(textOf("errorText"), Loc::GetString(QStringLiteral("AddRule_ErrorEmpty")));
    QTest::keyClick(&m_window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
}

// Every dialog in light and dark, in the language of the process; the Chinese
// set comes from a second run of this test with the language override.
TEST_F(DialogsTest, DialogsInLightAndDarkAreSavedAsScreenshots)
{
    // Used only in the file names. The language itself was set in SetUpTestSuite from the same
    // variable.
    const QString language = qEnvironmentVariable(LanguageVariable, QStringLiteral("en-US"));
    for (const char* theme : {"Light", "Dark"}) {
        ThemeHelper::Instance()->applyTheme(QString::fromLatin1(theme));
        // The window was given its colour as a plain value in SetUp, so a change of theme does not
        // reach it by itself.
        m_window.setColor(ThemeHelper::Instance()->window());
        // Gives names such as dialog-port-light-en-US.png, so the themes and languages do not
        // overwrite each other.
        const QString suffix = u'-' + QString::fromLatin1(theme).toLower() + u'-' + language;
        {
            // Every dialog has a block of its own. It is closed and awaited there, so the next one
            // never opens over it.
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
            // The key press below must not arrive before the dialog is open, and the settling
            // inside shoot would come too late for that.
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
            // Confirming the empty form brings up its error text, so the picture shows the dialog
            // with the message in place.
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
            // The work waits until it is released, which keeps the dialog up for the picture.
            // Letting it finish ends the dialog without an error.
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
        {
            Outcome<std::shared_ptr<ServerEntry>> out;
            auto task = capture(m_dialogs.ShowEditServerDialogAsync(storedVless()), out);
            shoot(QStringLiteral("dialog-server-editor") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            SubscriptionOperations operations;
            auto viewModel = operations.make(subscriptionRows());
            viewModel->SetSelectedIndex(1);
            Outcome<SubscriptionPtr> out;
            auto task = capture(m_dialogs.ShowSubscriptionsDialogAsync(viewModel.get()), out);
            shoot(QStringLiteral("dialog-subscriptions") + suffix);
            click("editButton0");
            settlePopup("editPanel");
            shoot(QStringLiteral("dialog-subscriptions-edit") + suffix);
            // Closes only the edit panel; the dialog under it stays open for the picture of the
            // add page.
            QTest::keyClick(&m_window, Qt::Key_Escape);
            click("addPageButton");
            shoot(QStringLiteral("dialog-subscriptions-add") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
        {
            CustomRoutingRule stored;
            stored.Type = QStringLiteral("process");
            stored.SetMatchValues({QStringLiteral("firefox"), QStringLiteral("/opt/tools/")});
            Outcome<std::optional<CustomRoutingRule>> out;
            auto task = capture(m_dialogs.ShowAddRuleDialogAsync(stored, nullptr), out);
            shoot(QStringLiteral("dialog-add-rule") + suffix);
            QTest::keyClick(&m_window, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return out.done; }, 3000));
        }
    }
    // The theme helper is one instance for the whole process, so a theme left set would carry over
    // into the tests that run after this one.
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));

    // The second run has the variable set and therefore does not start a third. A separate process
    // is used because the language is applied once, in the suite set-up.
    if (!qEnvironmentVariableIsSet(LanguageVariable)) {
        QProcess chinese;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(LanguageVariable), QStringLiteral("zh-CN"));
        chinese.setProcessEnvironment(environment);
        // Lets the output of the second run appear with this one's, so a failure in it can be
        // read.
        chinese.setProcessChannelMode(QProcess::ForwardedChannels);
        chinese.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=DialogsTest.DialogsInLightAndDarkAreSavedAsScreenshots")});
        // False if the run takes longer than a minute or could not be started. The exit code below
        // then tells whether its own checks passed.
        ASSERT_TRUE(chinese.waitForFinished(60000));
        EXPECT_EQ(chinese.exitCode(), 0);
    }
}
