// Every window and dialog of the composed program at the size it opens at, in
// both languages and both themes, walked for texts a person cannot read whole.
// A language is chosen once per process, so each language runs in a process
// of its own: this test program again, with the language in the environment.
#include "app/AppServices.h"
#include "app/ConfigProfileWindowController.h"
#include "app/CustomRulesWindowController.h"
#include "app/DialogService.h"
#include "app/ExitCleanup.h"
#include "app/LogWindowController.h"
#include "app/MainComposition.h"
#include "app/MainWindowController.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/ThemeHelper.h"
#include "app/TrayPanelController.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/AppPaths.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "support/TextFit.h"
#include "support/VisibleItems.h"
#include "system/HotkeyInterop.h"
#include "system/Loc.h"
#include "viewmodels/ControlPanelViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/ServerListViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// Doubles as a switch. Without it the fixture skips its tests; with it the process runs them in
// the language it holds, and the two starter tests skip instead.
constexpr const char* LanguageVariable = "PELAGON_TEXT_FIT_LANGUAGE";
// Milliseconds. An upper limit for a single wait, not a delay: the waits return as soon as their
// condition holds.
constexpr int Timeout = 5000;

// Runs a dialog's task to its end whatever it ends with.
template <typename T>
QCoro::Task<void> finish(QCoro::Task<T> task, std::shared_ptr<bool> done)
{
    // The task and the flag are taken by value, so they live in the coroutine's own frame however
    // long the dialog stays open. A std::exception is swallowed, so the flag is still set when a
    // dialog ends by throwing, and a waiting test does not mistake that for a dialog that hangs.
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
    }
    *done = true;
}

// Fills in the fields the servers here have in common, both password and UUID whatever the
// protocol. The caller adds the transport, security or encryption that belongs to its kind.
std::shared_ptr<ServerEntry> storedServer(const QString& name, const QString& protocol, int port)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(name);
    server->SetProtocol(protocol);
    server->SetHost(QStringLiteral("127.0.0.1"));
    server->SetPort(port);
    server->SetPassword(QStringLiteral("secret"));
    server->SetUuid(QStringLiteral("a3482e88-686a-4a58-8126-99c9df64b7bf"));
    return server;
}

class TextFitX11Test : public ::testing::Test
{
protected:
    // The order matters: language, data directory and stored files have to be in place before the
    // services and the window are built, since those read them.
    void SetUp() override
    {
        const QString language = qEnvironmentVariable(LanguageVariable);
        // A skip here keeps the test body from running, but TearDown still runs, with the pointers
        // below still null. That is why TearDown checks the composition and the hotkey backend
        // before using them.
        if (language.isEmpty())
            GTEST_SKIP() << "runs in a process of its own for each language (TextFitX11 starts it)";
        // Has to come before the first text lookup in the process. The next line proves it did,
        // since a language already settled would not follow the override.
        Loc::SetPrimaryLanguageOverride(language);
        ASSERT_EQ(Loc::CurrentLanguage(), language) << "a text was looked up before the language was set";
        m_language = language;
        ASSERT_TRUE(m_data.isValid());
        // From here on the settings and servers are kept in a temporary directory, which is
        // removed together with the fixture. Nothing may load or save before this line.
        AppPaths::SetDataDirectoryForTesting(m_data.path());
        ExitCleanup::ResetForTesting();
        GlobalHotkeyStore::ResetToDefaults();
        // Kept so that TearDown can put the same backend back for the next test in this process.
        m_hotkeyBackend = HotkeyInterop::Backend();
        QmlModule::Prepare(m_engine);

        // One server per kind of editor page: every combo box shows in one of them.
        auto xhttp = storedServer(QStringLiteral("Tokyo relay"), QStringLiteral("vless"), 4431);
        xhttp->SetNetwork(QStringLiteral("xhttp"));
        xhttp->SetXhttpMode(QStringLiteral("stream-one"));
        xhttp->SetSecurity(QStringLiteral("reality"));
        auto trojan = storedServer(QStringLiteral("Frankfurt edge"), QStringLiteral("trojan"), 4432);
        trojan->SetSecurity(QStringLiteral("tls"));
        auto ss = storedServer(QStringLiteral("上海 relay"), QStringLiteral("ss"), 4433);
        ss->SetEncryption(QStringLiteral("2022-blake3-chacha20-poly1305"));
        // The order is used by the tests: selectServer(0) means the xhttp server and
        // selectServer(1) the trojan one.
        m_servers = {xhttp, trojan, ss};
        {
            // The files are written by a service of its own, which is gone before the program's
            // services are built. The settings are loaded first and then changed, so the fields
            // not named here keep the values they were loaded with.
            SettingsService writer;
            auto settings = TestSupport::Await(writer.LoadSettingsAsync());
            settings->Language = language;
            auto subscription = std::make_shared<SubscriptionEntry>();
            subscription->SetName(QStringLiteral("Daily nodes"));
            subscription->SetUrl(QStringLiteral("http://127.0.0.1:9/nodes"));
            subscription->SetAutoRefreshIntervalMinutes(720);
            settings->Subscriptions = QList<std::shared_ptr<SubscriptionEntry>>{subscription};
            ASSERT_TRUE(TestSupport::Await(writer.SaveSettingsAsync(settings)));
            TestSupport::Await(writer.SaveServersAsync(m_servers));
        }

        AppServices::Options options;
        // The start-up's update check must stay on this machine: a closed port.
        options.Update.ReleaseApiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.Update.ChangelogBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
        m_services = std::make_unique<AppServices>(std::move(options));
        // The dialog root is asked for through a lambda because the window is made further down.
        // Until then the answer is null, and afterwards it is the root of the current window.
        m_dialogs = std::make_unique<DialogService>(&m_engine, [this] { return m_window ? m_window->GetDialogRoot() : nullptr; });
        ShellMain::Context context{&m_engine, &m_status, m_dialogs.get(), LaunchMode::Normal};
        m_composition = std::make_shared<MainComposition>(*m_services, context);
        // Replaced by an empty function, so a restart asked for during a test does nothing to the
        // test process.
        m_composition->Restart = [] {};
        MainWindowController::Options windowOptions;
        // Runs without a tray icon and without a session-end watcher; the tray panel is opened by
        // a direct call in the test instead.
        windowOptions.UseTray = false;
        windowOptions.InstallSessionEndWatcher = false;
        m_window = std::make_unique<MainWindowController>(m_engine, LaunchMode::Normal, &m_status, MainComposition::Hooks(m_composition),
                                                          windowOptions);
        m_window->Activate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->Window(), Timeout));
        // Being exposed is not enough: the window reports itself ready later, and the server rows
        // follow after that. The tests rely on both, so both are waited for here.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->IsReady(); }, 15000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return rows().size() == m_servers.size(); }, Timeout)) << rows().size();
    }

    void TearDown() override
    {
        // Taken down from the users to the used. The composition holds plain pointers to the
        // dialogs, the engine and the status and a reference to the services, so it has to go
        // before the dialogs and the services. The window got its hooks from the composition and
        // goes first.
        if (m_composition)
            m_composition->CloseSecondaryWindows();
        m_window.reset();
        m_composition.reset();
        m_dialogs.reset();
        m_services.reset();
        if (m_hotkeyBackend)
            HotkeyInterop::SetBackend(m_hotkeyBackend);
        // Theme, exit clean-up and data directory are shared by the whole process, so they are set
        // back for the next test rather than left to the fixture's destruction.
        ThemeHelper::Instance()->applyTheme(QStringLiteral("Default"));
        ExitCleanup::ResetForTesting();
        AppPaths::SetDataDirectoryForTesting({});
    }

    MainViewModel& vm() const { return m_composition->ViewModel(); }
    QQuickWindow* mainWindow() const { return m_window->Window(); }
    // Counts rows that are visible in the window, not entries of the model. The wait in SetUp
    // therefore also needs the window to be high enough to show the three servers at once.
    QList<QQuickItem*> rows() const { return TestSupport::VisibleNamed(mainWindow()->contentItem(), QStringLiteral("ServerItem")); }
    QQuickItem* visible(QQuickWindow* window, const QString& name) const
    {
        const QList<QQuickItem*> found = TestSupport::VisibleNamed(window->contentItem(), name);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Layouts place their items in the polish before the next frame; a page
    // that fades in is read once it is whole.
    static void settle(QQuickWindow* window)
    {
        // A failed ASSERT in a helper like this one leaves the helper only. The test is marked as
        // failed, but its caller carries on with the next line.
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window, Timeout));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Timeout));
    }
    // An item's opacity and scale are its own values and do not include those of its parents, so
    // the whole parent chain is checked. A page with opacity 1.0 inside a container at 0.4 is
    // still fading and counts as not ready. The item is looked up afresh on each try, because it
    // may not exist or be visible at first.
    void fadedIn(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                item = visible(mainWindow(), name);
                for (QQuickItem* at = item; at; at = at->parentItem()) {
                    if (at->opacity() < 1.0 || at->scale() != 1.0)
                        return false;
                }
                return item != nullptr;
            },
            Timeout))
            << name.toStdString() << " did not come into view";
        settle(mainWindow());
    }

    // Keeps the pictures and failure messages of the runs apart, for example "-light-en-US" and
    // "-dark-zh-CN". Both language processes write to the same directory and would overwrite each
    // other without it.
    QString suffix() const { return u'-' + m_theme.toLower() + u'-' + m_language; }
    void shoot(const QString& scene, QQuickWindow* window)
    {
        const QString dir = QStringLiteral(PELAGON_BUILD_DIR "/screenshots/fit");
        QDir().mkpath(dir);
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull()) << scene.toStdString();
        ASSERT_TRUE(image.save(dir + u'/' + scene + suffix() + QStringLiteral(".png")));
    }

    // Walks what the window shows now and at every position of its views that
    // scroll, saves the window as it opened and names every cut text.
    TestSupport::TextFitResult scene(const QString& name, QQuickWindow* window) { return scene(name, window->contentItem()); }
    // One result gathers the faults of the opening position and of the scrolled ones, so a text
    // that is cut in several places is reported under one scene name. The root may be a part of a
    // window, such as a dialog; the picture still shows the whole window.
    TestSupport::TextFitResult scene(const QString& name, QQuickItem* root)
    {
        QQuickWindow* window = root->window();
        TestSupport::TextFitResult result;
        settle(window);
        // Taken before any view is scrolled, so the picture shows the scene as a user first meets
        // it.
        shoot(name, window);
        TestSupport::CheckTextsFit(root, result);
        for (QQuickItem* view : TestSupport::VerticalScrollViews(root)) {
            const double start = view->property("contentY").toDouble();
            // A list view may place its first row at an origin other than zero, so positions are
            // counted from there.
            const double top = view->property("originY").toDouble();
            // Steps of four fifths of the view leave an overlap, so a row at the edge of one
            // position lies further inside at the next. The minimum of 40 keeps a very low view
            // from taking tiny steps. The walk starts one step down because the opening position
            // was measured above. For a view 500 high with content of 1200 and origin 0, the step
            // is 400 and the end is 700: it visits 400, then 700 instead of 800, and stops.
            const double step = std::max(40.0, view->height() * 0.8);
            for (double y = top + step;; y += step) {
                // Read again in each round, because a list that creates its rows while scrolling
                // can correct its content height on the way.
                const double bottom = top + view->property("contentHeight").toDouble() - view->height();
                view->setProperty("contentY", std::min(y, bottom));
                settle(window);
                TestSupport::CheckTextsFit(root, result);
                // Compares the unclamped position: once it reaches the end, the view has just been
                // measured at its last position.
                if (y >= bottom) {
                    // What lies at the end is seen too.
                    shoot(name + QStringLiteral("-end"), window);
                    break;
                }
            }
            // Put back, so that later views, the open combo lists and the next scene start from
            // the position the view opened at.
            view->setProperty("contentY", start);
            settle(window);
        }
        // The lists opened next report their faults under names of their own; the returned result
        // holds only those of the scene itself.
        report(name, result);
        comboLists(name, root);
        return result;
    }
    void report(const QString& name, const TestSupport::TextFitResult& result)
    {
        // The counts are printed even when nothing is wrong, so a scene that passed because it
        // measured no text can be told from one that was really checked.
        qInfo("%s %s %s: %lld texts, %lld combo boxes checked", qPrintable(name), qPrintable(m_theme), qPrintable(m_language),
              qlonglong(result.texts.size()), qlonglong(result.comboBoxes.size()));
        // One failure for each fault, none of them fatal, so a single run lists the cut texts of
        // the later scenes too.
        for (const QString& fault : result.faults)
            ADD_FAILURE() << name.toStdString() << suffix().toStdString() << ": " << fault.toStdString();
    }

    // Dialogs: waited for until open and placed, closed with Escape.
    QObject* awaitDialog(QSignalSpy& opened)
    {
        // The signal carries the dialog as its first argument. Its arrival does not mean the
        // dialog is ready: the "opened" property turns true only after the opening transition, and
        // measuring before that could catch a dialog still growing. Null means that one of the two
        // waits ran out, and the caller has to check for it.
        if (!QTest::qWaitFor([&] { return opened.size() > 0; }, Timeout))
            return nullptr;
        QObject* dialog = opened.takeFirst().at(0).value<QObject*>();
        if (!QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, Timeout))
            return nullptr;
        return dialog;
    }
    // A popup is not an item and has no window of its own to ask, so the window is found through
    // its parent item. Null when it has no parent.
    static QQuickWindow* windowOf(QObject* dialog)
    {
        auto* parent = dialog->property("parent").value<QQuickItem*>();
        return parent ? parent->window() : nullptr;
    }
    // The pointer clears itself when the dialog object is destroyed, so this waits for the
    // destruction and not just for the dialog to be hidden. The key goes to the dialog's own
    // window, which may be a secondary one.
    void closeDialog(QObject* dialog)
    {
        QPointer<QObject> open(dialog);
        QTest::keyClick(windowOf(dialog), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }, Timeout)) << "the dialog did not close";
    }
    // A dialog a command or a task opens: walked, then closed.
    static QQuickItem* popupItem(QObject* popup)
    {
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        return content ? content->parentItem() : nullptr;
    }
    // A part of the open dialog that a button of it shows (a folded section, or
    // a panel of its own that is closed again).
    void partScene(const QString& name, QObject* dialog, const QString& button, const QString& popup = {})
    {
        QQuickItem* root = popupItem(dialog);
        const QList<QQuickItem*> found = TestSupport::VisibleNamed(root, button);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString() << ": no " << button.toStdString();
        // Emits the button's signal directly, so it works without a mouse position and even when
        // the button is scrolled out of view.
        QMetaObject::invokeMethod(found.first(), "clicked");
        // Without a popup name the button is taken to change the dialog itself, and the dialog is
        // walked again. The change is left in place, so parts that follow start from it.
        if (popup.isEmpty()) {
            scene(name, root);
            return;
        }
        QObject* panel = dialog->findChild<QObject*>(popup);
        ASSERT_NE(panel, nullptr) << popup.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->property("opened").toBool(); }, Timeout)) << popup.toStdString();
        scene(name, popupItem(panel));
        // Closed and waited for, because a panel still open would take the Escape meant for the
        // dialog, or cover the next part.
        QMetaObject::invokeMethod(panel, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->property("visible").toBool(); }, Timeout)) << popup.toStdString();
    }

    // Opens a dialog, walks it, lets the caller visit its further parts while it is still open,
    // and closes it with Escape. A dialog that needs something else to end cannot go through here.
    TestSupport::TextFitResult dialogScene(const QString& name, const std::function<void()>& open,
                                           const std::function<void(QObject*)>& parts = {})
    {
        // Listening starts before the dialog is asked for, since it may open during the call
        // itself.
        QSignalSpy opened(m_dialogs.get(), &DialogService::dialogOpened);
        open();
        QObject* dialog = awaitDialog(opened);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and an empty result returned; the scenes after it still run.
        EXPECT_NE(dialog, nullptr) << name.toStdString() << " did not open";
        if (!dialog)
            return {};
        // The dialog alone: the window behind it has scenes of its own.
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        TestSupport::TextFitResult result
            = scene(name, content && content->parentItem() ? content->parentItem() : windowOf(dialog)->contentItem());
        if (parts)
            parts(dialog);
        closeDialog(dialog);
        return result;
    }
    // For dialogs that are shown by awaiting a task. T cannot be deduced from a lambda, so callers
    // have to name the task's result type.
    template <typename T>
    TestSupport::TextFitResult taskDialogScene(const QString& name, const std::function<QCoro::Task<T>()>& show,
                                               const std::function<void(QObject*)>& parts = {})
    {
        auto done = std::make_shared<bool>(false);
        // Held here and not inside the lambda, so the task object outlives the call that opens the
        // dialog and lasts until the dialog is closed.
        std::optional<QCoro::Task<void>> running;
        TestSupport::TextFitResult result = dialogScene(
            name, [&] { running.emplace(finish(show(), done)); }, parts);
        // Closing the dialog must also finish the task. A dialog that vanishes while its caller
        // goes on waiting is caught here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return *done; }, Timeout)) << name.toStdString() << " did not end";
        return result;
    }

    // Scrolls the views the item sits in until it shows, as a person would before opening it.
    static void reveal(QQuickItem* item)
    {
        // Goes from the innermost view outwards, and maps the item anew for each one, after the
        // inner views have moved. The item is placed a third of the way down: at 900 in content of
        // 1200 and a view of 300, contentY becomes 800. An item at 50 would give -50 and is held
        // at 0. The lower bound of 0 on the end keeps the clamp's range valid when the content is
        // shorter than the view.
        for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable"))
                continue;
            auto* content = view->property("contentItem").value<QQuickItem*>();
            const double top = item->mapToItem(content, QPointF(0, 0)).y();
            const double bottom = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            view->setProperty("contentY", std::clamp(top - view->height() / 3, 0.0, bottom));
        }
        settle(item->window());
    }
    // A hidden item ends the search in its branch, since its children cannot be visible either.
    // The type is matched by class name, which also finds boxes derived from it in QML and needs
    // no private Qt header.
    static void collectComboBoxes(QQuickItem* item, QList<QQuickItem*>& found)
    {
        if (!item->isVisible())
            return;
        if (item->inherits("QQuickComboBox"))
            found << item;
        for (QQuickItem* child : item->childItems())
            collectComboBoxes(child, found);
    }
    // Each combo box the window shows, with its list open: every choice whole.
    void comboLists(const QString& name, QQuickItem* root)
    {
        QQuickWindow* window = root->window();
        QList<QQuickItem*> boxes;
        // Gathered before the first list is opened, so items that an open popup brings along do
        // not join the search.
        collectComboBoxes(root, boxes);
        for (QQuickItem* box : boxes) {
            auto* popup = box->property("popup").value<QObject*>();
            // A disabled box is passed over, as a user could not open its list.
            if (!popup || !box->isEnabled())
                continue;
            const QString scene = name + QStringLiteral("-list-") + box->objectName();
            reveal(box);
            QMetaObject::invokeMethod(popup, "open");
            EXPECT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, Timeout)) << scene.toStdString();
            settle(window);
            TestSupport::TextFitResult result;
            // Only the open list is walked, from the popup's outer item. The rest of the scene has
            // been measured already.
            if (auto* list = popup->property("contentItem").value<QQuickItem*>(); list && list->parentItem())
                TestSupport::CheckTextsFit(list->parentItem(), result);
            shoot(scene, window);
            report(scene, result);
            // Waits until the list is gone, so it covers neither the next box nor its picture.
            QMetaObject::invokeMethod(popup, "close");
            EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, Timeout)) << scene.toStdString();
        }
    }

    // The window takes its new size once the window manager has placed it.
    void resizeMain(const QSize& size)
    {
        // The window manager answers later and may refuse the size, so the wait is on the content
        // item, which has the size the window really got.
        mainWindow()->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mainWindow()->contentItem()->size() == QSizeF(size); }, Timeout))
            << "the window kept " << mainWindow()->contentItem()->width() << "x" << mainWindow()->contentItem()->height();
    }

    // The index counts in m_servers and is used as the row as well, so the list has to show the
    // servers in the order they were saved. The wait matters because commands such as editing act
    // on the selected server.
    void selectServer(int index)
    {
        vm().ServerList()->selectRow(index, false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm().ActiveServerName() == *m_servers.at(index)->Name(); }, Timeout));
    }

    QString m_language;
    // Only a label for pictures and messages; the theme itself is applied separately, and the test
    // sets both together.
    QString m_theme = QStringLiteral("Light");
    std::shared_ptr<IGlobalHotkeys> m_hotkeyBackend;
    QTemporaryDir m_data;
    SettingsService::ServerList m_servers;
    QQmlEngine m_engine;
    ShellStatus m_status;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<DialogService> m_dialogs;
    std::shared_ptr<MainComposition> m_composition;
    std::unique_ptr<MainWindowController> m_window;
};

// The protocol box of the server editor, new and edited: its shown protocol
// and every protocol in its open list whole.
TEST_F(TextFitX11Test, TheServerEditorsProtocolBoxShowsEveryProtocolWhole)
{
    ServerListViewModel* list = vm().ServerList();
    selectServer(0);
    // The first command opens an editor for a new server, the second one for the selected server,
    // row 0. The box has to pass in both.
    for (AsyncRelayCommand* command : {list->AddManualCommand(), list->EditServerCommand()}) {
        QSignalSpy opened(m_dialogs.get(), &DialogService::dialogOpened);
        command->Execute();
        QObject* dialog = awaitDialog(opened);
        ASSERT_NE(dialog, nullptr);
        settle(windowOf(dialog));
        auto* box = dialog->findChild<QQuickItem*>(QStringLiteral("protocolBox"));
        ASSERT_NE(box, nullptr);
        TestSupport::TextFitResult shown;
        // Walks the box alone. The count that follows proves that the box was really checked,
        // because an empty walk would have no faults either.
        TestSupport::CheckTextsFit(box, shown);
        EXPECT_EQ(shown.comboBoxes.size(), 1);
        EXPECT_TRUE(shown.faults.isEmpty()) << shown.faults.join(u'\n').toStdString();
        EXPECT_GE(box->width(), 200);

        auto* popup = box->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        QMetaObject::invokeMethod(popup, "open");
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->property("opened").toBool(); }, Timeout));
        settle(windowOf(dialog));
        TestSupport::TextFitResult choices;
        // Here the number of texts has to equal the number of choices. This holds only while the
        // list shows them together without scrolling; a choice outside the visible part would not
        // be measured and would make the count too small.
        TestSupport::CheckTextsFit(popup->property("contentItem").value<QQuickItem*>()->parentItem(), choices);
        EXPECT_EQ(choices.texts.size(), box->property("count").toInt()) << "not every protocol shows a text";
        EXPECT_TRUE(choices.faults.isEmpty()) << choices.faults.join(u'\n').toStdString();
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, Timeout));
        closeDialog(dialog);
    }
}

TEST_F(TextFitX11Test, EveryWindowAndDialogShowsItsTextsWhole)
{
    ServerListViewModel* list = vm().ServerList();
    ControlPanelViewModel* panel = vm().ControlPanel();
    // The second round starts from whatever the first leaves behind, so each step that changes
    // size, page, mode or open windows also undoes it.
    for (const QString& theme : {QStringLiteral("Light"), QStringLiteral("Dark")}) {
        m_theme = theme;
        ThemeHelper::Instance()->applyTheme(theme);

        // The main window in its three faces, and the full face at a small size.
        ASSERT_EQ(mainWindow()->size(), QSize(950, 600));
        // The first round ends with server 1 selected, so the selection is set again for both
        // themes to show the same content.
        selectServer(0);
        fadedIn(QStringLiteral("fullModeRoot"));
        scene(QStringLiteral("MainWindow"), mainWindow());
        {
            // The control panel's menu of settings commands.
            QQuickItem* more = visible(mainWindow(), QStringLiteral("MoreButton"));
            ASSERT_NE(more, nullptr);
            QMetaObject::invokeMethod(more, "clicked");
            QObject* menu = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // Looked up inside the wait, since the menu may come into being only with the
                    // click.
                    menu = visible(mainWindow(), QStringLiteral("ControlPanelControl"))
                               ->findChild<QObject*>(QStringLiteral("ControlPanelMenu"));
                    return menu && menu->property("opened").toBool();
                },
                Timeout));
            scene(QStringLiteral("MainWindow-menu"), popupItem(menu));
            QMetaObject::invokeMethod(menu, "close");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, Timeout));
        }
        resizeMain(QSize(700, 450));
        scene(QStringLiteral("MainWindow-700x450"), mainWindow());
        // Back to the opening size, so the settings page is measured at that size and not at the
        // small one.
        resizeMain(QSize(950, 600));
        vm().OpenPersonalize();
        fadedIn(QStringLiteral("PersonalizeControl"));
        scene(QStringLiteral("MainWindow-settings"), mainWindow());
        vm().GoBack();
        m_window->SetMiniMode(true);
        fadedIn(QStringLiteral("miniModeRoot"));
        scene(QStringLiteral("MainWindow-compact"), mainWindow());
        // The commands and dialogs below are opened over the full window, so the mode is switched
        // back and its fade waited for.
        m_window->SetMiniMode(false);
        fadedIn(QStringLiteral("fullModeRoot"));

        // Calls the handler directly, as there is no tray icon to select in this set-up.
        m_window->OnTraySelected(std::nullopt);
        ASSERT_NE(m_window->TrayPanel(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window->TrayPanel()->Window(), Timeout));
        scene(QStringLiteral("TrayPanel"), m_window->TrayPanel()->Window());
        m_window->TrayPanel()->HidePanel();

        // The secondary windows the control panel opens.
        panel->ShowLogs();
        // The controller is found as a child of the composition, after the command that shows its
        // window. The same goes for the two windows that follow.
        auto* logs = m_composition->findChild<LogWindowController*>();
        ASSERT_NE(logs, nullptr);
        scene(QStringLiteral("LogWindow"), logs->Window());
        panel->ShowConfigProfiles();
        auto* profiles = m_composition->findChild<ConfigProfileWindowController*>();
        ASSERT_NE(profiles, nullptr);
        scene(QStringLiteral("ConfigProfileWindow"), profiles->Window());
        panel->ShowCustomRules();
        auto* rules = m_composition->findChild<CustomRulesWindowController*>();
        ASSERT_NE(rules, nullptr);
        scene(QStringLiteral("CustomRulesWindow"), rules->Window());
        // This dialog belongs to the rules window but is announced by the same dialog service, so
        // the usual helper catches it. It has to be closed before the secondary windows are.
        dialogScene(QStringLiteral("AddRuleDialog"), [rules] { rules->findChild<CustomRulesViewModel*>()->AddRuleCommand()->Execute(); });
        m_composition->CloseSecondaryWindows();

        // The dialogs, opened as the program opens them where a command does.
        dialogScene(QStringLiteral("ServerEditor-new"), [list] { list->AddManualCommand()->Execute(); });
        // Edits server 0, still selected from the start of the round, which brings up the xhttp
        // fields. The trojan page needs the selection changed first.
        dialogScene(QStringLiteral("ServerEditor-xhttp"), [list] { list->EditServerCommand()->Execute(); });
        selectServer(1);
        dialogScene(QStringLiteral("ServerEditor-trojan"), [list] { list->EditServerCommand()->Execute(); });
        dialogScene(QStringLiteral("ImportLinkDialog"), [list] { list->ImportFromLinkCommand()->Execute(); });
        dialogScene(
            QStringLiteral("SubscriptionsDialog"), [list] { list->OpenSubscriptionsCommand()->Execute(); },
            [this](QObject* dialog) {
                // The order counts: the first button leaves its page open, and the edit button is
                // then searched for among the items visible at that point.
                partScene(QStringLiteral("SubscriptionsDialog-manage"), dialog, QStringLiteral("managePageButton"));
                partScene(QStringLiteral("SubscriptionsDialog-edit"), dialog, QStringLiteral("editButton0"), QStringLiteral("editPanel"));
            });
        dialogScene(QStringLiteral("ChainProxyDialog"), [list] { list->AddChainProxyCommand()->Execute(); });
        dialogScene(QStringLiteral("ShareLinkDialog"), [list] { list->ShareServerCommand()->Execute(); });
        DialogService* dialogs = m_dialogs.get();
        taskDialogScene<std::optional<LocalPortChoice>>(QStringLiteral("EditPortDialog"),
                                                        [dialogs] { return dialogs->ShowEditPortDialogAsync(10808, true); });
        // A fresh object with default values, shared by the next two dialogs, so that they do not
        // work on the settings saved in SetUp.
        auto settings = std::make_shared<AppSettings>();
        taskDialogScene<bool>(QStringLiteral("DnsSettingsDialog"),
                              [dialogs, settings] { return dialogs->ShowDnsSettingsDialogAsync(settings, true); });
        taskDialogScene<bool>(
            QStringLiteral("TunConfirmationDialog"), [dialogs, settings] { return dialogs->ShowTunConfirmationDialogAsync(settings); },
            [this](QObject* dialog) {
                partScene(QStringLiteral("TunConfirmationDialog-more"), dialog, QStringLiteral("moreOptionsButton"));
            });
        taskDialogScene<HotkeyRecorderResult>(QStringLiteral("HotkeyRecorderDialog"), [dialogs] {
            return dialogs->ShowHotkeyRecorderDialogAsync(Loc::GetString(QStringLiteral("Personalize_HotkeysDialogTitle")), 0, 0);
        });
        // Uses texts the program really shows, looked up in the current language, so their true
        // lengths are measured in both runs. Made-up texts would say nothing about the
        // translations.
        taskDialogScene<bool>(QStringLiteral("ConfirmationDialog"), [dialogs] {
            return dialogs->ShowConfirmationAsync(Loc::GetString(QStringLiteral("Personalize_ClearDataConfirmTitle")),
                                                  Loc::GetString(QStringLiteral("Personalize_ClearDataConfirmMsg")),
                                                  Loc::GetString(QStringLiteral("Personalize_ClearDataConfirmBtn")), std::nullopt, true,
                                                  nullptr);
        });
        taskDialogScene<void>(QStringLiteral("ErrorDialog"), [dialogs] {
            return dialogs->ShowErrorAsync(Loc::GetString(QStringLiteral("Personalize_ImportBlockedTitle")),
                                           Loc::GetString(QStringLiteral("Personalize_ImportBlockedMsg")), nullptr);
        });
        taskDialogScene<bool>(QStringLiteral("UpdateConfirmDialog"), [dialogs] {
            return dialogs->ShowUpdateConfirmDialogAsync(QVersionNumber({2, 1, 0, 3}), {QStringLiteral("Faster start")});
        });
        {
            // This dialog ends when its work ends, not with Escape, so the helpers above do not
            // fit. The work is held back by a flag until the scene has been walked. The flag is
            // atomic because the work waits in a sleeping loop, which must not run on the GUI
            // thread: there it would block the very waits that lead to its release.
            auto release = std::make_shared<std::atomic<bool>>(false);
            auto done = std::make_shared<bool>(false);
            std::optional<QCoro::Task<void>> running;
            QSignalSpy opened(m_dialogs.get(), &DialogService::dialogOpened);
            running.emplace(finish(dialogs->ShowProgressBarDialogAsync(
                                       QStringLiteral("Pelagon 2.1.0.3"),
                                       [release](ProgressSink sink, CancellationToken token) -> QCoro::Task<void> {
                                           // One update before the wait, so the dialog is measured
                                           // with a version and a partly filled bar instead of in
                                           // its empty state.
                                           sink(ProgressDialogUpdate{QStringLiteral("2.1.0.3"), 40.0});
                                           // Also stops on cancellation, so the work does not go
                                           // on waiting for a release after the dialog has been
                                           // cancelled.
                                           while (!release->load() && !token.isCancellationRequested())
                                               QThread::msleep(5);
                                           co_return;
                                       },
                                       nullptr),
                                   done));
            QObject* dialog = awaitDialog(opened);
            ASSERT_NE(dialog, nullptr);
            scene(QStringLiteral("ProgressDialog"), dialog->property("contentItem").value<QQuickItem*>()->parentItem());
            // Lets the work finish and waits for the dialog's task, so the next theme does not
            // begin with this dialog still open.
            release->store(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, Timeout));
        }
    }
}

// Starts this program again with the language in the environment; its output
// comes through here, and so does its verdict.
void runIn(const QString& language)
{
    // Keeps a language process from starting further processes. The filter below does the same
    // from the other side, as "TextFitX11Test.*" does not match the TextFitX11 tests.
    if (qEnvironmentVariableIsSet(LanguageVariable))
        GTEST_SKIP() << "this is the process of one language already";
    QProcess child;
    // Built on the current environment, because the child needs the same display and library
    // settings; only the language is added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(LanguageVariable), language);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=TextFitX11Test.*")});
    // The limit of 150 seconds covers both fixture tests in both themes. When it runs out, the
    // process object kills the child as it is destroyed.
    ASSERT_TRUE(child.waitForFinished(150000)) << "the " << language.toStdString() << " run did not end";
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "texts are cut in " << language.toStdString() << " (see the lines above)";
}

} // namespace

TEST(TextFitX11, InEnglish)
{
    // The fixture compares this with Loc::CurrentLanguage(), so it has to be spelled exactly as
    // Loc reports it.
    runIn(QStringLiteral("en-US"));
}

TEST(TextFitX11, InChinese)
{
    // Same walk with the other set of texts. The two runs share no state but the picture
    // directory, so either can be run alone.
    runIn(QStringLiteral("zh-CN"));
}
