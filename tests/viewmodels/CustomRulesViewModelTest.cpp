/*
 * Runs the custom rules editor against a real settings file, with fakes for the core and the
 * dialogs. SetUp saves two rules and smart routing through the store and loads the editor from it.
 * A test then changes the editor's own list, awaits Save or OpenAdvancedEditor, and checks the
 * counters and recorded dialog calls as well as stored(), which reads the settings back through a
 * service of its own. Some tests call SetUp again in the middle for a second start, so it has to
 * put the file and the counters back each time.
 */
#include "viewmodels/CustomRulesViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeDialogService.h"
#include "../fakes/FakeSessionCore.h"

#include "models/AppSettings.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"

#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// The other fields keep their defaults, as the tests tell rules apart by the match value alone.
CustomRoutingRule rule(const QString& value)
{
    CustomRoutingRule r;
    r.SetMatchValues({value});
    return r;
}

// Makes every file write of this process fail (EFBIG) while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignoring the signal comes first: by default it ends the process on a write past the
        // limit, and only when it is ignored does the write return an error instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit goes down. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // The handler comes back after the limit, so the low limit is never in force while the
        // signal could still end the process.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

class CustomRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reapplies = 0;
        closes = 0;
        // An earlier test may have left broken JSON here, so the load below has to start from a
        // missing file.
        QFile::remove(SettingsService::SettingsFile());
        store = std::make_shared<SettingsService>();
        auto settings = TestAwait::run(store->LoadSettingsAsync());
        settings->CustomRules = QList<CustomRoutingRule>{rule("a.example"), rule("b.example")};
        settings->RoutingMode = QStringLiteral("smart");
        // Has to be on disk before LoadAsync runs below, as the editor takes its rules from the
        // store.
        EXPECT_TRUE(TestAwait::run(store->SaveSettingsAsync(settings)));
        core = std::make_shared<FakeSessionCore>();
        dialogs = std::make_shared<FakeDialogService>();
        // Save awaits this callback when the running configuration has to change; here it only
        // counts how often that happens.
        editor = std::make_unique<CustomRulesViewModel>(store, core, dialogs, [this]() -> QCoro::Task<void> {
            ++reapplies;
            co_return;
        });
        // The connection ends with its editor. When SetUp runs again and replaces the editor, the
        // old one can no longer add to the count.
        QObject::connect(editor.get(), &CustomRulesViewModel::CloseRequested, [this] { ++closes; });
        TestAwait::run(editor->LoadAsync());
    }

    // Uses a new service, so the answer does not depend on what the shared store holds in memory.
    std::shared_ptr<AppSettings> stored()
    {
        SettingsService reader;
        return TestAwait::run(reader.LoadSettingsAsync());
    }

    std::shared_ptr<SettingsService> store;
    std::shared_ptr<FakeSessionCore> core;
    std::shared_ptr<FakeDialogService> dialogs;
    std::unique_ptr<CustomRulesViewModel> editor;
    int reapplies = 0;
    int closes = 0;
};

} // namespace

TEST_F(CustomRulesTest, LoadsCopiesAndSavesWhatTheListHolds)
{
    ASSERT_EQ(editor->Rules().count(), 2);
    EXPECT_TRUE(editor->IsEffectiveNow());
    EXPECT_EQ(editor->NotEffectiveVisibility(), Visibility::Collapsed);

    // Edits stay in the window until Save.
    editor->ReplaceRule(editor->Rules()[0], std::make_shared<CustomRoutingRule>(rule("c.example")));
    // Still a.example, because ReplaceRule changed the editor's copy and not the settings the
    // store hands out.
    auto shared = TestAwait::run(store->LoadSettingsAsync());
    EXPECT_EQ(shared->CustomRules->at(0).MatchValues(), QStringList{"a.example"});

    // A rule no longer in the list is not replaced.
    editor->ReplaceRule(std::make_shared<CustomRoutingRule>(rule("x")), std::make_shared<CustomRoutingRule>(rule("y")));
    TestAwait::run(editor->Save());
    EXPECT_EQ(closes, 1);
    ASSERT_TRUE(stored()->CustomRules.has_value());
    // Two and not three: replacing the unknown rule x did not append y either.
    EXPECT_EQ(stored()->CustomRules->size(), 2);
    EXPECT_EQ(stored()->CustomRules->at(0).MatchValues(), QStringList{"c.example"});

    // Deleting every rule leaves the key out.
    SetUp();
    while (!editor->Rules().isEmpty())
        editor->DeleteRule(editor->Rules()[0]);
    TestAwait::run(editor->Save());
    EXPECT_FALSE(stored()->CustomRules.has_value());
}

// A save is followed by one reapply only if the core runs and the mode is exactly "smart". With a
// running core, "Smart" counts as another mode and gives 0, since the comparison is
// case-sensitive.
TEST_F(CustomRulesTest, ReappliesOnlyWhileTheCoreRunsInSmartRouting)
{
    struct Case
    {
        const char* name;
        bool running;
        QString mode;
        int reapplies;
    };
    const QList<Case> cases = {
        {"stopped", false, "smart", 0},
        {"running smart", true, "smart", 1},
        {"running global", true, "global", 0},
        {"running Smart (case differs)", true, "Smart", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto settings = TestAwait::run(store->LoadSettingsAsync());
        settings->RoutingMode = c.mode;
        TestAwait::run(store->SaveSettingsAsync(settings));
        // SetUp loaded the editor in smart mode, so it has to load again to see the mode of this
        // case.
        TestAwait::run(editor->LoadAsync());
        EXPECT_EQ(editor->IsEffectiveNow(), c.mode == QLatin1String("smart"));
        // Set after the load, so the expected reapply depends on the state of the core at the time
        // of Save.
        core->running = c.running;
        TestAwait::run(editor->Save());
        EXPECT_EQ(reapplies, c.reapplies);
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(CustomRulesTest, ARefusedSaveShowsTheInvalidSettingsDialogAndStaysOpen)
{
    QFile file(SettingsService::SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not json");
    // Closing flushes the text to disk; before that, Save could still find an empty file.
    file.close();
    TestAwait::run(editor->Save());
    EXPECT_EQ(closes, 0);
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString("Settings_InvalidTitle"));
    EXPECT_EQ(dialogs->calls()[0].message, Loc::GetString("Settings_InvalidMsg"));
    EXPECT_EQ(editor->Rules().count(), 2);
}

TEST_F(CustomRulesTest, ASaveThatFailsIsShownAndTheEditorKeepsTheRules)
{
    editor->DeleteRule(editor->Rules()[1]);
    {
        // Eight bytes are far fewer than the settings need, so the write breaks off. The block
        // lifts the limit right after Save, before anything else in the process has to write.
        FileSizeLimit limit(8);
        TestAwait::run(editor->Save());
    }
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(reapplies, 0);
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].operation, QStringLiteral("ShowErrorAsync"));
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString("Settings_InvalidTitle"));
    EXPECT_FALSE(dialogs->calls()[0].message.isEmpty());
    // The deletion survives in the editor while the file still has both rules, so the user can try
    // to save again.
    EXPECT_EQ(editor->Rules().count(), 1);
    EXPECT_EQ(stored()->CustomRules->size(), 2); // the file is as it was
}

TEST_F(CustomRulesTest, AdvancedEditorPreparesTheRoutingObjectOnceAndReportsAnOpenFailure)
{
    // The opener is a static hook shared by the whole process. Returning false plays a system that
    // could not open the file.
    SettingsService::SetFileOpener([](const QString&) { return false; });
    int opened = 0;
    QObject::connect(editor.get(), &CustomRulesViewModel::AdvancedEditorOpened, [&] { ++opened; });
    TestAwait::run(editor->OpenAdvancedEditor());
    // The routing object is saved before the file is opened, so it is there even though the
    // opening failed.
    EXPECT_TRUE(stored()->AdvancedRouting.has_value());
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(dialogs->calls().size(), 1);
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString("CustomRules_OpenEditorFailedTitle"));

    SettingsService::SetFileOpener([](const QString&) { return true; });
    // Taken after the first call has added the object, so any difference later could only come
    // from the second call.
    const QByteArray before = [] {
        QFile f(SettingsService::SettingsFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TestAwait::run(editor->OpenAdvancedEditor());
    EXPECT_EQ(opened, 1);
    QFile after(SettingsService::SettingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before); // already there: not saved again
    // Clears the hook, which would otherwise stay in place for the tests that run after this one.
    SettingsService::SetFileOpener({});
}
