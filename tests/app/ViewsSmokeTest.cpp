/*
 * Loads the program's QML files without the real controllers and fails on any warning or worse
 * that mentions the module's own resource path. The fixture routes Qt's messages into a global
 * list for the length of a test, and TearDown checks that the list stayed empty, so a broken
 * binding fails a test whose own checks all pass. The screenshot tests fill the windows with fake
 * data, grab each one in both themes and save the pictures in the build directory, without
 * comparing them to anything. The last test reads text colours from live controls. Themes are set
 * on a shared helper, so tests that change it go back to Default.
 */
#include "app/CustomRuleRowsModel.h"
#include "app/DialogService.h"
#include "app/LogFeed.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeProcessLauncher.h"
#include "support/QtPrinters.h"
#include "system/Loc.h"
#include "system/XrayService.h"

#include <QDir>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Global because a Qt message handler is a plain function and cannot carry the fixture with it.
// SetUp empties it and TearDown reads it.
QStringList g_warnings;

// Messages are not passed on to the previous handler, so while a test runs the ones that fail this
// filter are dropped, whatever their level.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:/qt/qml/Pelagon")))
        g_warnings << message;
}

// mkpath also succeeds when the directory is already there, so this can be called for each
// picture.
QString screenshotDir()
{
    const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

class ViewsSmokeTest : public ::testing::Test
{
protected:
    // The graphics API has to be chosen before the first Quick window sets up its scene graph,
    // hence once for the suite and not per test. The software renderer needs no GPU.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        g_warnings.clear();
        // Installed before the engine is prepared, so that warnings from the preparation count
        // too.
        m_previous = qInstallMessageHandler(collectWarnings);
        QmlModule::Prepare(m_engine);
    }
    void TearDown() override
    {
        // What the engine reports while it is destroyed, after TearDown, goes to the previous
        // handler and is not judged here.
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join(u'\n').toStdString();
    }

    // The result has no parent and belongs to the caller, who keeps it in a unique_ptr. The
    // properties are set before creation completes, so bindings and completion handlers already
    // see them. The checks are EXPECT because a fatal ASSERT does not compile in a function that
    // returns a value; the caller therefore has to expect a null.
    QObject* create(const QString& file, const QVariantMap& properties = {})
    {
        QQmlComponent component(&m_engine, QmlModule::FileUrl(file));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        QObject* object = component.createWithInitialProperties(properties);
        EXPECT_NE(object, nullptr) << file.toStdString() << component.errorString().toStdString();
        return object;
    }

    // A failed ASSERT in here leaves only this helper. The test is marked as failed, but the
    // caller goes on with its next picture.
    void shoot(QQuickWindow* window, const QString& name)
    {
        window->show();
        QVERIFY_EXPOSED(window);
        QTest::qWait(250); // animations settle
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        ASSERT_TRUE(image.save(screenshotDir() + u'/' + name + QStringLiteral(".png")));
    }

    static void QVERIFY_EXPOSED(QQuickWindow* window) { ASSERT_TRUE(QTest::qWaitForWindowExposed(window)); }
    static void closeDialog(QObject* dialog)
    {
        ASSERT_NE(dialog, nullptr);
        // Closing may destroy the dialog or merely hide it. The QPointer turns null in the first
        // case, so the wait accepts either without touching a dead object.
        QPointer<QObject> shown = dialog;
        QMetaObject::invokeMethod(dialog, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->property("visible").toBool(); }, 3000));
    }
    // A member, because it uses the fixture's protected helpers; the two language tests below
    // share it.
    void shootShellWindows(const QString& language);

    QQmlEngine m_engine;
    QtMessageHandler m_previous = nullptr;
};
} // namespace

TEST_F(ViewsSmokeTest, EveryFileOfTheModuleLoads)
{
    // The list is kept by hand: a QML file added to the module is covered here only once its name
    // is added.
    const QStringList files{"MainWindow.qml",
                            "TrayPanelWindow.qml",
                            "LogWindow.qml",
                            "ConfigProfileWindow.qml",
                            "CustomRulesWindow.qml",
                            "CompactStrip.qml",
                            "controls/CopyButton.qml",
                            "controls/IconButton.qml",
                            "controls/StatusDot.qml",
                            "controls/ThemedBackground.qml",
                            "dialogs/MessageDialog.qml",
                            "dialogs/ImportLinkDialog.qml"};
    for (const QString& file : files) {
        // Destroyed at the end of each round, so no two files of the list are alive together.
        std::unique_ptr<QObject> object(create(file));
        EXPECT_NE(object, nullptr) << file.toStdString();
    }
}

// Every shell window in both themes; `language` is empty for the default
// (en-US) names, else appended to each name.
void ViewsSmokeTest::shootShellWindows(const QString& language)
{
    // With the fake launcher and DNS cache the log lines below are simply handed in, and the
    // pictures do not depend on a running core.
    XrayService core(std::make_shared<FakeProcessLauncher>(), std::make_shared<FakeDnsCache>());
    // The three lines differ in what the log view has to cope with: a timestamp with fractions,
    // one without them followed by markup that must appear as plain text, and a long line with no
    // timestamp.
    core.AppendDiagnosticLog(QStringLiteral("2024/05/01 12:00:00.123456 [Warning] core: Xray 1.8.0 started"));
    core.AppendDiagnosticLog(QStringLiteral("2024/05/01 12:00:01 [Info] accepted tcp:example.org:443 [proxy] <b>not bold</b>"));
    core.AppendDiagnosticLog(QStringLiteral("[TUN] a line without a timestamp, long enough to wrap around the edge of "
                                            "the log view when the window is at its default width of nine hundred"));
    ShellStatus status;
    // Mixes left-to-right and right-to-left scripts with U+202E, which reverses the display order
    // of the text after it, in a name too long for its place.
    status.setActiveServerName(QStringLiteral("Tokyo ‏שרת‎ 東京 \u202Eevil — a very long server name that must be cut"));
    status.setMiniStatusText(Loc::GetString(QStringLiteral("TrayPanel_Connected")));
    status.setMiniRoutingMode(QStringLiteral("smart"));
    status.setMiniIsRunning(true);
    status.setTrayShowsRunning(true);
    const QString lang = language.isEmpty() ? QString() : QStringLiteral("-") + language;

    for (const char* theme : {"Light", "Dark"}) {
        ThemeHelper::Instance()->applyTheme(QString::fromLatin1(theme));
        // Gives "-light" for the default language and "-light-zh-CN" for Chinese, so the pictures
        // of one language do not overwrite those of another.
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(theme).toLower() + lang;

        // As its controller has it once the first frame is up.
        std::unique_ptr<QObject> main(create("MainWindow.qml", {{"status", QVariant::fromValue(&status)}, {"firstFrameShown", true}}));
        auto* mainWindow = qobject_cast<QQuickWindow*>(main.get());
        // Fatal, because the compact picture and the dialogs below all use this window.
        ASSERT_NE(mainWindow, nullptr);
        shoot(mainWindow, "main-full" + suffix);
        mainWindow->setProperty("miniMode", true);
        mainWindow->setFlags(mainWindow->flags() | Qt::FramelessWindowHint);
        mainWindow->resize(330, 136);
        shoot(mainWindow, "main-compact" + suffix);

        std::unique_ptr<QObject> tray(create("TrayPanelWindow.qml", {{"status", QVariant::fromValue(&status)}}));
        shoot(qobject_cast<QQuickWindow*>(tray.get()), "tray-panel" + suffix);

        // Declared before the window that shows it: locals go in reverse order, so the window is
        // destroyed while its feed still exists. The rules model and its window further down
        // follow the same order.
        LogFeed feed(&core);
        std::unique_ptr<QObject> log(create("LogWindow.qml", {{"feed", QVariant::fromValue(&feed)}}));
        auto* logWindow = qobject_cast<QQuickWindow*>(log.get());
        shoot(logWindow, "log" + suffix);
        // The route test with an answer: a badge and its message.
        logWindow->setProperty("routeTestEnabled", true);
        logWindow->setProperty("routeTestBadge", 1);
        logWindow->setProperty("routeTestMessage", Loc::Format(QStringLiteral("RouteTest_OutboundTag"), {QStringLiteral("direct")}));
        // Opened after the three properties are set, so the flyout has its answer from its first
        // frame.
        QMetaObject::invokeMethod(logWindow->findChild<QObject*>(QStringLiteral("routeTestFlyout")), "open");
        shoot(logWindow, "log-route-test" + suffix);

        std::unique_ptr<QObject> profile(
            create("ConfigProfileWindow.qml",
                   {{"editorText", "{\n  \"inbounds\": []\n}"},
                    {"validationOpen", true},
                    {"validationSeverity", 2},
                    {"validationMessage", Loc::GetString(QStringLiteral("ConfigProfile_WarnNoSystemProxyInbound"))}}));
        shoot(qobject_cast<QQuickWindow*>(profile.get()), "config-profile" + suffix);

        const auto rule = [](const QString& type, const QStringList& values, const QString& outbound) {
            auto made = std::make_shared<CustomRoutingRule>();
            made->Type = type;
            made->SetMatchValues(values);
            made->OutboundTag = outbound;
            return made;
        };
        CustomRuleRowsModel rules;
        // Covers three match types, a rule with several values, and a value too long for its
        // column.
        rules.SetRules({rule("domain", {"example.org", "example.net"}, "direct"), rule("ip", {"10.0.0.0/8"}, "proxy"),
                        rule("process", {"a-very-long-process-name-that-needs-to-be-cut.exe"}, "block")});
        std::unique_ptr<QObject> custom(create("CustomRulesWindow.qml", {{"rules", QVariant::fromValue(&rules)}, {"notEffective", true}}));
        shoot(qobject_cast<QQuickWindow*>(custom.get()), "custom-rules" + suffix);

        // The three dialogs of the dialog service over the main window.
        DialogService dialogs(&m_engine, [mainWindow] { return mainWindow; });
        // Undoes the compact state set above, since the same window now serves as the background
        // of the dialogs and needs its frame and full size back.
        mainWindow->setProperty("miniMode", false);
        mainWindow->setFlags(mainWindow->flags() & ~Qt::FramelessWindowHint);
        mainWindow->resize(950, 600);
        auto confirm = dialogs.ShowConfirmationAsync(Loc::GetString(QStringLiteral("ConfigProfile_DiscardTitle")),
                                                     Loc::GetString(QStringLiteral("ConfigProfile_DiscardMsg")), std::nullopt, std::nullopt,
                                                     true, nullptr);
        shoot(mainWindow, "dialog-confirm-danger" + suffix);
        // Closed before the next dialog is requested, so that the next picture shows one dialog
        // and CurrentDialog means the new one.
        closeDialog(dialogs.CurrentDialog());
        auto import = dialogs.ShowImportLinkDialogAsync();
        shoot(mainWindow, "dialog-import" + suffix);
        closeDialog(dialogs.CurrentDialog());
    }
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
}

TEST_F(ViewsSmokeTest, WindowsInLightAndDarkAreSavedAsScreenshots)
{
    Loc::SetPrimaryLanguageOverride(QStringLiteral("en-US"));
    // The override has no effect once a language has been fixed in this process, and the pictures
    // would then carry the wrong language in their names. The Chinese test makes the same check,
    // so each of the two may need a process of its own.
    if (Loc::CurrentLanguage() != QLatin1String("en-US"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    shootShellWindows({});
}

TEST_F(ViewsSmokeTest, WindowsInChineseAreSavedAsScreenshots)
{
    Loc::SetPrimaryLanguageOverride(QStringLiteral("zh-CN"));
    if (Loc::CurrentLanguage() != QLatin1String("zh-CN"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    shootShellWindows(QStringLiteral("zh-CN"));
}

// The shared control styling: every kind of control, once enabled and once
// disabled, under the module's palette element and the accent button; the
// disabled one draws its text in the theme's dimmed colour.
TEST_F(ViewsSmokeTest, DisabledControlsDimTheirTextInBothThemes)
{
    // Each control appears twice, and the disabled one has the same objectName plus "-off"; the
    // lookups below rely on that pairing.
    const QByteArray qml = R"(
import QtQuick
import QtQuick.Controls
import Pelagon
Control {
    width: 300; height: 400
    ThemePalette {}
    contentItem: Column {
        Button { objectName: "Button"; text: "b" }
        Button { objectName: "Button-off"; text: "b"; enabled: false }
        Switch { objectName: "Switch"; text: "s" }
        Switch { objectName: "Switch-off"; text: "s"; enabled: false }
        ComboBox { objectName: "ComboBox"; model: ["c"] }
        ComboBox { objectName: "ComboBox-off"; model: ["c"]; enabled: false }
        TextField { objectName: "TextField"; text: "t" }
        TextField { objectName: "TextField-off"; text: "t"; enabled: false }
        MenuItem { objectName: "MenuItem"; text: "m" }
        MenuItem { objectName: "MenuItem-off"; text: "m"; enabled: false }
        CheckBox { objectName: "CheckBox"; text: "k" }
        CheckBox { objectName: "CheckBox-off"; text: "k"; enabled: false }
        AccentButton { objectName: "AccentButton"; text: "a" }
        AccentButton { objectName: "AccentButton-off"; text: "a"; enabled: false }
        AccentButton { objectName: "PlainAccentButton"; text: "a"; accent: false }
        AccentButton { objectName: "PlainAccentButton-off"; text: "a"; accent: false; enabled: false }
    }
}
)";
    // The colour a control draws its text in (a text field's own, else its
    // content's), as "#rrggbb"; empty when there is none.
    const auto textColour = [](QObject* root, const QString& name) {
        auto* control = root->findChild<QQuickItem*>(name);
        if (!control)
            return QString();
        // Asking by class name avoids a private Qt header. A TextField is itself a text input, so
        // the colour is its own and not that of a content item.
        if (control->inherits("QQuickTextInput"))
            return control->property("color").value<QColor>().name();
        auto* content = control->property("contentItem").value<QQuickItem*>();
        return content ? content->property("color").value<QColor>().name() : QString();
    };
    const QStringList kinds{"Button", "Switch", "ComboBox", "TextField", "MenuItem", "CheckBox", "AccentButton", "PlainAccentButton"};

    for (const char* theme : {"Light", "Dark"}) {
        ThemeHelper::Instance()->applyTheme(QString::fromLatin1(theme));
        QQmlComponent component(&m_engine);
        // The address serves as the base for relative names and as the source in messages. It lies
        // outside the module's path, so the warning filter passes over messages that mention only
        // this address.
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/DisabledControls.qml")));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        // name() leaves out alpha, here and in the lookups, so the comparison is of red, green and
        // blue alone.
        const QString dimmed = ThemeHelper::Instance()->disabledText().name();
        for (const QString& kind : kinds) {
            SCOPED_TRACE(std::string(theme) + " " + kind.toStdString());
            const QString on = textColour(root.get(), kind);
            const QString off = textColour(root.get(), kind + QStringLiteral("-off"));
            // An empty text means that a control or its content was not found; stopping here
            // reports that instead of a misleading colour mismatch.
            ASSERT_FALSE(on.isEmpty() || off.isEmpty());
            EXPECT_NE(on, off);
            EXPECT_EQ(off, dimmed);
        }
    }
    ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
}
