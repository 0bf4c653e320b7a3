/*
 * Drives a profile editor window and a routing rules window through clicks, key presses,
 * properties and signals, then compares the QML items, the view models and the files on disk. The
 * base fixture starts each test without stored files and counts openings of folders and files
 * instead of performing them; the derived one also stores two rules and scripts the rule dialog.
 * Tests create the view model first, then the controller that holds a raw pointer to it, and only
 * then act. Work finishes on the event loop, so they poll with qWaitFor before checking results.
 */
#include "app/ConfigProfileWindowController.h"
#include "app/CustomRulesWindowController.h"
#include "app/QmlModule.h"
#include "fakes/FakeDialogService.h"
#include "fakes/FakeSessionCore.h"
#include "models/AppSettings.h"
#include "storage/ConfigProfileStore.h"
#include "storage/FileText.h"
#include "storage/SettingsService.h"
#include "support/AwaitTask.h"
#include "system/Loc.h"
#include "viewmodels/ConfigProfileViewModel.h"
#include "viewmodels/CustomRulesViewModel.h"

#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The two editor windows on the real QML windows offscreen, over the real view
// models; only the dialogs are scripted.
namespace {

CustomRoutingRule rule(const QString& value, const QString& outbound = QStringLiteral("proxy"))
{
    // Type is not set here, so a rule keeps whatever kind CustomRoutingRule gives it.
    CustomRoutingRule r;
    r.SetMatchValues({value});
    r.OutboundTag = outbound;
    return r;
}

// Depth-first search that tests a child before that child's own subtree and stops at the first
// match; from itself is never tested. It follows childItems(), the visual tree, rather than
// QObject ownership. Returns null if nothing matches.
QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Same walk as findItem, but it collects every match, including matches nested inside another
// match. Tests index the result by row, so they rely on the rows' items standing in row order in
// the visual tree.
QList<QQuickItem*> findItems(QQuickItem* from, const QString& name)
{
    QList<QQuickItem*> found;
    for (QQuickItem* child : from->childItems()) {
        if (child->objectName() == name)
            found << child;
        found << findItems(child, name);
    }
    return found;
}

// Sends a real mouse click through the window, so the item has to be laid out and reachable at its
// centre. A null item fails the test, but ASSERT leaves only this helper: the calling test goes
// on.
void clickItem(QQuickWindow* window, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    // mouseClick takes window coordinates, hence the mapping. An unscaled 80x30 item at scene
    // position (10, 20) is clicked at (50, 35).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

class EditorWindowsTest : public ::testing::Test
{
protected:
    // Qt wants the graphics API chosen before the first QQuickWindow exists. m_owner is a fixture
    // member, built before SetUp runs, so the choice has to be made at suite level.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void SetUp() override
    {
        // The paths are static and shared by all tests, so leftovers of an earlier test would be
        // loaded by the next one. Removing a file that does not exist merely returns false.
        QFile::remove(SettingsService::SettingsFile());
        for (const QString& path : ConfigProfileStore::AllProfileFiles())
            QFile::remove(path);
        // The comma expression counts the call and then reports success, so the code under test
        // carries on as if the folder had opened.
        ConfigProfileStore::SetFolderOpener([this](const QString&) { return ++m_foldersOpened, true; });
        SettingsService::SetFileOpener([this](const QString&) { return ++m_filesOpened, true; });
        QmlModule::Prepare(m_engine);
        m_owner.resize(400, 300);
        m_owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_owner));
        // Created after the files are removed, so it cannot load settings left by an earlier test.
        m_store = std::make_shared<SettingsService>();
        m_dialogs = std::make_shared<FakeDialogService>();
    }
    // Both openers capture this and are stored statically. Left in place, they would point to a
    // destroyed fixture once the test ends.
    void TearDown() override
    {
        ConfigProfileStore::SetFolderOpener({});
        SettingsService::SetFileOpener({});
    }

    // Each call gives an independent editor with its own profile store, while settings and
    // scripted dialogs are shared with the fixture. The caller owns it and must declare it before
    // the window controller, so that it is destroyed after it.
    std::unique_ptr<ConfigProfileViewModel> profileEditor()
    {
        return std::make_unique<ConfigProfileViewModel>(m_store, std::make_shared<ConfigProfileStore>(), m_dialogs,
                                                        []() -> QCoro::Task<NullableString> { co_return std::nullopt; });
    }

    // Another window takes the focus and gives it back: a re-activation.
    void reactivate(QQuickWindow* window)
    {
        QQuickWindow other;
        other.resize(100, 100);
        other.show();
        other.requestActivate();
        // Without this wait the second one could succeed at once, because the window would still
        // count as active and no re-activation would have taken place.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isActive(); }, 2000));
        other.close();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActive(); }, 2000));
    }

    QQmlEngine m_engine;
    QQuickWindow m_owner;
    std::shared_ptr<SettingsService> m_store;
    std::shared_ptr<FakeDialogService> m_dialogs;
    int m_foldersOpened = 0;
    int m_filesOpened = 0;
};

} // namespace

// Covers both values of the flag: false must select picker index 0 and true index 1. SetUp has
// removed the profile files, so the non-empty text also shows that a slot without a file opens
// with content.
TEST_F(EditorWindowsTest, ProfileWindowOpensOnTheSlotOfTheRequest)
{
    for (const bool tun : {false, true}) {
        auto editor = profileEditor();
        ConfigProfileWindowController window(m_engine, &m_owner, editor.get(), tun);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsLoaded(); }, 3000));
        QObject* picker = window.Window()->findChild<QObject*>(QStringLiteral("slotPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->property("currentIndex").toInt(), tun ? 1 : 0);
        EXPECT_EQ(window.Window()->property("editorText").toString(), editor->EditorText());
        EXPECT_FALSE(editor->EditorText().isEmpty());
        EXPECT_TRUE(window.Window()->property("canEdit").toBool());
        EXPECT_EQ(window.Window()->transientParent(), &m_owner);
        EXPECT_EQ(window.Window()->modality(), Qt::WindowModal);
    }
}

TEST_F(EditorWindowsTest, ClosingAProfileWindowWithUnsavedEditsAsksOnceOverItself)
{
    // Closing by the title bar and by the editor's own Close button.
    for (const bool byCloseButton : {false, true}) {
        // The fake outlives the loop round. The first round leaves two calls behind, so without
        // clearing, the wait for exactly one call in the second round would time out.
        m_dialogs->clearCalls();
        auto editor = profileEditor();
        ConfigProfileWindowController window(m_engine, &m_owner, editor.get(), false);
        QQuickWindow* w = window.Window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsLoaded(); }, 3000));
        QSignalSpy closed(&window, &ConfigProfileWindowController::closed);

        auto* box = findItem(w->contentItem(), QStringLiteral("editorBox"));
        ASSERT_NE(box, nullptr);
        // Key events go to the item with active focus; without this the space would not reach the
        // text and the editor would stay clean.
        box->forceActiveFocus();
        QTest::keyClick(w, ' ');
        ASSERT_TRUE(editor->IsDirty());
        const QString edited = editor->EditorText();

        // Both ways of closing go through the same checks, so neither may skip the question or ask
        // it differently.
        auto requestClose = [&] {
            if (byCloseButton)
                clickItem(w, findItem(w->contentItem(), QStringLiteral("closeButton")));
            else
                w->close();
        };
        m_dialogs->answer(false); // "no": stay
        requestClose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialogs->calls().size() == 1; }, 2000));
        // The question being recorded does not mean its answer has been handled. A window that
        // must stay open offers no condition to wait for, so a fixed pause gives a wrong close
        // time to show up.
        QTest::qWait(100);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(editor->CanEdit());
        EXPECT_EQ(editor->EditorText(), edited);
        EXPECT_EQ(m_dialogs->calls()[0].root, w) << "the question appears over the editor";

        m_dialogs->answer(true); // "yes": close without saving
        requestClose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 2000));
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(m_dialogs->calls().size(), 2) << "asked once per attempt, never twice";
        // Closing with "yes" drops the edit: the profile file removed in SetUp must still not
        // exist.
        EXPECT_FALSE(QFile::exists(ConfigProfileStore::PathFor(false)));
    }
}

TEST_F(EditorWindowsTest, ADeclinedSlotSwitchSnapsThePickerBack)
{
    auto editor = profileEditor();
    ConfigProfileWindowController window(m_engine, &m_owner, editor.get(), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsLoaded(); }, 3000));
    QObject* picker = window.Window()->findChild<QObject*>(QStringLiteral("slotPicker"));
    ASSERT_NE(picker, nullptr);
    // Replaces the loaded text so that there is an unsaved edit to lose; the same text later tells
    // whether the slot's content was replaced.
    editor->SetEditorText(QStringLiteral("{}"));

    m_dialogs->answer(false);
    picker->setProperty("currentIndex", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dialogs->calls().size() == 1; }, 2000));
    // The picker already shows 1 when the question appears and returns to 0 only after the refusal
    // is handled, hence a second wait. The view model must stay on slot 0 with its edit intact.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("currentIndex").toInt() == 0; }, 2000));
    EXPECT_EQ(editor->SelectedSlotIndex(), 0);
    EXPECT_EQ(editor->EditorText(), QStringLiteral("{}"));

    m_dialogs->answer(true);
    picker->setProperty("currentIndex", 1);
    // The index alone is not enough: the new slot's text may still be loading, so the wait also
    // requires the editor to be idle before the text is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->SelectedSlotIndex() == 1 && !editor->IsBusy(); }, 2000));
    EXPECT_EQ(picker->property("currentIndex").toInt(), 1);
    EXPECT_NE(editor->EditorText(), QStringLiteral("{}"));
}

TEST_F(EditorWindowsTest, AProfileEditedOutsideIsReloadedWhenTheWindowIsActivatedAgain)
{
    auto editor = profileEditor();
    ConfigProfileWindowController window(m_engine, &m_owner, editor.get(), false);
    QQuickWindow* w = window.Window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->IsLoaded(); }, 3000));
    // Gets the first activation over with before the folder is opened. One arriving later could
    // use up the pending reload before the outside text is written.
    reactivate(w);

    // Emits the button's signal directly, without a mouse event. The opener runs within this call,
    // so the counter can be checked straight away.
    QMetaObject::invokeMethod(findItem(w->contentItem(), QStringLiteral("openFolderButton")), "clicked");
    ASSERT_EQ(m_foldersOpened, 1);
    EXPECT_TRUE(window.ReloadPending());
    const QString outside = QStringLiteral("{\n  \"inbounds\": [{\"tag\": \"edited-outside\"}]\n}");
    FileText::WriteAllBytes(ConfigProfileStore::PathFor(false), outside.toUtf8());

    reactivate(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->EditorText() == outside; }, 2000));
    EXPECT_EQ(w->property("editorText").toString(), outside);
    EXPECT_FALSE(window.ReloadPending());

    // Once per opening of the folder: a later activation reads nothing.
    FileText::WriteAllBytes(ConfigProfileStore::PathFor(false), QByteArrayLiteral("{}"));
    reactivate(w);
    QTest::qWait(100);
    // The file now holds "{}", so a second reload would replace the text. Still seeing the earlier
    // text after the pause proves that the pending flag was used up by one activation.
    EXPECT_EQ(editor->EditorText(), outside);
}

namespace {
// Adds two stored rules, a.example to proxy and b.example to direct, and a rule dialog that
// returns m_answer. Each test calls open() and must keep the returned controller alive while it
// uses m_window.
class RulesWindowTest : public EditorWindowsTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it removes old files and creates m_store and m_dialogs, which the
        // lines below use.
        EditorWindowsTest::SetUp();
        auto settings = TestSupport::Await(m_store->LoadSettingsAsync());
        settings->CustomRules = QList<CustomRoutingRule>{rule("a.example"), rule("b.example", "direct")};
        ASSERT_TRUE(TestSupport::Await(m_store->SaveSettingsAsync(settings)));
        // Taken after the save, as the baseline for proving that edits in the window leave the
        // file untouched, byte for byte.
        m_stored = FileText::ReadAllBytes(SettingsService::SettingsFile());
        m_editor = std::make_unique<CustomRulesViewModel>(m_store, std::make_shared<FakeSessionCore>(), m_dialogs,
                                                          []() -> QCoro::Task<void> { co_return; });
    }

    std::unique_ptr<CustomRulesWindowController> open()
    {
        // An ordinary lambda that returns the task of a member coroutine. Were it a coroutine
        // itself, its captured this would live in the closure rather than the coroutine frame and
        // could dangle after a suspension.
        auto show = [this](QQuickWindow* over, std::shared_ptr<CustomRoutingRule> edited) -> QCoro::Task<std::optional<CustomRoutingRule>> {
            m_dialogOver = over;
            m_dialogRule = edited;
            return answerDialog();
        };
        auto window = std::make_unique<CustomRulesWindowController>(m_engine, &m_owner, m_editor.get(), show);
        m_window = window->Window();
        m_rows = window->Rules();
        // Loading is asynchronous, so rows appear after the window does. EXPECT is used because
        // ASSERT cannot return from a function with a result; a timeout is recorded and the test
        // continues.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 3000));
        return window;
    }

    // Reads m_answer when the dialog is requested, so a test can change it between clicks. An
    // empty optional plays the part of Cancel.
    QCoro::Task<std::optional<CustomRoutingRule>> answerDialog() { co_return m_answer; }

    // Builds a fresh snapshot on every call, which lets wait conditions poll it. Before open(), or
    // once the model is destroyed and the QPointer has cleared itself, the list is empty.
    QVariantList rows() const
    {
        QVariantList shown;
        for (int i = 0; m_rows && i < m_rows->rowCount(); ++i)
            shown << m_rows->RowAt(i);
        return shown;
    }
    // A row out of range gives an empty string instead of failing, so it can be polled before the
    // row exists.
    QString summaryAt(int row) const { return rows().value(row).toMap().value(QStringLiteral("summary")).toString(); }

    std::unique_ptr<CustomRulesViewModel> m_editor;
    QQuickWindow* m_window = nullptr;
    QPointer<CustomRuleRowsModel> m_rows;
    QByteArray m_stored;
    std::optional<CustomRoutingRule> m_answer;
    QQuickWindow* m_dialogOver = nullptr;
    // The rule handed to the latest dialog: set when a row is edited, null when a rule is added.
    std::shared_ptr<CustomRoutingRule> m_dialogRule;
};
} // namespace

TEST_F(RulesWindowTest, EditingReplacesInPlaceAddingAppendsAndNothingIsStoredBeforeSave)
{
    auto controller = open();
    m_window = controller->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    EXPECT_EQ(summaryAt(1), QStringLiteral("b.example"));
    EXPECT_EQ(rows()[1].toMap().value("outbound").toString(), QStringLiteral("direct"));
    EXPECT_TRUE(rows()[0].toMap().value("domainVisible").toBool());

    // The first row's edit button, confirmed with a changed rule.
    m_answer = rule("c.example", "block");
    const QList<QQuickItem*> editButtons = findItems(m_window->contentItem(), QStringLiteral("editRuleButton"));
    ASSERT_EQ(editButtons.size(), 2);
    clickItem(m_window, editButtons[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return summaryAt(0) == QStringLiteral("c.example"); }, 2000));
    EXPECT_EQ(m_dialogOver, m_window);
    ASSERT_NE(m_dialogRule, nullptr);
    // The row already shows c.example, yet the object given to the dialog still holds a.example:
    // the answer takes the row's place and is not written into that object.
    EXPECT_EQ(m_dialogRule->MatchValues(), QStringList{"a.example"});
    EXPECT_EQ(rows().size(), 2);

    // Cancelled: nothing changes.
    m_answer.reset();
    clickItem(m_window, findItem(m_window->contentItem(), QStringLiteral("addButton")));
    QTest::qWait(100);
    EXPECT_EQ(rows().size(), 2);

    // Added: at the end.
    m_answer = rule("d.example");
    clickItem(m_window, findItem(m_window->contentItem(), QStringLiteral("addButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }, 2000));
    EXPECT_EQ(summaryAt(2), QStringLiteral("d.example"));
    EXPECT_EQ(m_dialogRule, nullptr);

    // The second row's delete button.
    const QList<QQuickItem*> deleteButtons = findItems(m_window->contentItem(), QStringLiteral("deleteRuleButton"));
    ASSERT_EQ(deleteButtons.size(), 3);
    // The rows are c, b, d at this point; removing index 1 leaves c, d, so d.example moves up to
    // row 1.
    clickItem(m_window, deleteButtons[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 2000));
    EXPECT_EQ(summaryAt(1), QStringLiteral("d.example"));

    EXPECT_EQ(FileText::ReadAllBytes(SettingsService::SettingsFile()), m_stored) << "nothing stored before Save";
    QSignalSpy closed(controller.get(), &CustomRulesWindowController::closed);
    clickItem(m_window, findItem(m_window->contentItem(), QStringLiteral("saveButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 3000));
    // A separate service reads the settings back, so the check does not depend on anything m_store
    // holds in memory.
    SettingsService reader;
    const auto stored = TestSupport::Await(reader.LoadSettingsAsync());
    ASSERT_TRUE(stored->CustomRules.has_value());
    ASSERT_EQ(stored->CustomRules->size(), 2);
    EXPECT_EQ(stored->CustomRules->at(0).MatchValues(), QStringList{"c.example"});
    EXPECT_EQ(stored->CustomRules->at(1).MatchValues(), QStringList{"d.example"});
}

TEST_F(RulesWindowTest, TheTitleBarCloseDiscardsWithoutAsking)
{
    auto controller = open();
    m_window = controller->Window();
    QQuickItem* emptyText = findItem(m_window->contentItem(), QStringLiteral("emptyRulesText"));
    ASSERT_NE(emptyText, nullptr);
    EXPECT_FALSE(emptyText->isVisible());
    // Buttons are looked up again for each deletion, since a removed row may take its items with
    // it. value(0) yields null on an empty list, which clickItem reports as a failure.
    clickItem(m_window, findItems(m_window->contentItem(), QStringLiteral("deleteRuleButton")).value(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 2000));
    // The last rule gone: the list says it is empty instead of showing a blank box.
    clickItem(m_window, findItems(m_window->contentItem(), QStringLiteral("deleteRuleButton")).value(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().isEmpty(); }, 2000));
    EXPECT_TRUE(emptyText->isVisible());
    EXPECT_EQ(emptyText->property("text").toString(), Loc::GetString(QStringLiteral("CustomRules_Empty")));
    QSignalSpy closed(controller.get(), &CustomRulesWindowController::closed);
    m_window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 2000));
    EXPECT_FALSE(m_window->isVisible());
    // Unlike the profile editor, this window drops unsaved changes without a question, and the
    // settings file keeps its original bytes.
    EXPECT_TRUE(m_dialogs->calls().isEmpty());
    EXPECT_EQ(FileText::ReadAllBytes(SettingsService::SettingsFile()), m_stored);
}

TEST_F(RulesWindowTest, RulesEditedOutsideAreReloadedWhenTheWindowIsActivatedAgain)
{
    auto controller = open();
    m_window = controller->Window();
    reactivate(m_window);
    QMetaObject::invokeMethod(findItem(m_window->contentItem(), QStringLiteral("advancedEditorButton")), "clicked");
    // Waits here, unlike the folder button's test, because the flag may be set only after the
    // click has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->ReloadPending(); }, 2000));
    EXPECT_EQ(m_filesOpened, 1);

    // What the user's editor wrote: one rule instead of two.
    {
        // A second service stands in for the outside program: it writes a valid settings file
        // without going through m_store or the open view model.
        SettingsService outside;
        auto settings = TestSupport::Await(outside.LoadSettingsAsync());
        settings->CustomRules = QList<CustomRoutingRule>{rule("outside.example")};
        ASSERT_TRUE(TestSupport::Await(outside.SaveSettingsAsync(settings)));
    }
    reactivate(m_window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 2000));
    EXPECT_EQ(summaryAt(0), QStringLiteral("outside.example"));
    EXPECT_FALSE(controller->ReloadPending());
}

// The stored tags and kinds are English words of the rules file; a row shows
// them in the person's language and leaves the rules as they are.
TEST_F(RulesWindowTest, RowsShowKindAndOutboundInThePersonsLanguage)
{
    // Set before the window is built. If another language is still in force, the test is skipped,
    // since the Chinese texts below could not match.
    Loc::SetPrimaryLanguageOverride(QStringLiteral("zh-CN"));
    if (Loc::CurrentLanguage() != QLatin1String("zh-CN"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    // The stored rules cover proxy and direct; adding a block rule brings in the third outbound
    // text.
    m_answer = rule("c.example", "block");
    auto controller = open();
    m_window = controller->Window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    clickItem(m_window, findItem(m_window->contentItem(), QStringLiteral("addButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }, 2000));
    // The model can report three rows before the view has created the items for the new one, so
    // the labels are awaited separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findItems(m_window->contentItem(), QStringLiteral("ruleOutbound")).size() == 3; }, 2000));

    QStringList shown;
    for (QQuickItem* label : findItems(m_window->contentItem(), QStringLiteral("ruleOutbound")))
        shown << label->property("text").toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("代理"), QStringLiteral("直连"), QStringLiteral("拦截")}));
    QStringList kinds;
    for (QQuickItem* badge : findItems(m_window->contentItem(), QStringLiteral("ruleKind"))) {
        if (badge->isVisible())
            kinds << badge->property("text").toString();
    }
    EXPECT_EQ(kinds, QStringList(3, QStringLiteral("域名")));
    // A tag without a text of its own shows as written.
    EXPECT_EQ(CustomRulesWindowController::OutboundText(QStringLiteral("dns-out")), QStringLiteral("dns-out"));

    QStringList stored;
    // Joins tag and kind, as in "proxy/domain". A missing value becomes an empty half, such as
    // "/domain", and fails the comparison rather than throwing.
    for (const auto& r : m_editor->Rules().items())
        stored << r->OutboundTag.value_or(QString()) + u'/' + r->Type.value_or(QString());
    EXPECT_EQ(stored, (QStringList{QStringLiteral("proxy/domain"), QStringLiteral("direct/domain"), QStringLiteral("block/domain")}));
}
