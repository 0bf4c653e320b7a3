/*
 * Drives the configuration profile editor's view model against files on disk and a scripted dialog
 * service. The fixture wires a settings service, a profile store, a preview text and a recorder of
 * state changes into one editor. A test loads a slot, edits its text, then saves, switches or
 * previews, and reads the outcome from the files, the validation bar and the recorded dialogs.
 * Loading comes first, because an editor that has never loaded counts as dirty and cannot be
 * edited. Dialog answers are queued before the call that asks.
 */
#include "viewmodels/ConfigProfileViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeDialogService.h"

#include "models/AppSettings.h"
#include "storage/AppPaths.h"
#include "storage/ConfigProfileStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"

#include <QFile>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// expected text fails instead of stopping the test.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ConfigProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These files outlive a test, and a leftover setting or profile would change what the next
        // load shows.
        QFile::remove(SettingsService::SettingsFile());
        for (const QString& path : ConfigProfileStore::AllProfileFiles())
            QFile::remove(path);
        QFile::remove(AppPaths::XrayConfigPreviewFile());
        store = std::make_shared<SettingsService>();
        dialogs = std::make_shared<FakeDialogService>();
        // The preview callback reads previewText when it runs, so a test can change the text after
        // the editor has been built.
        editor = std::make_unique<ConfigProfileViewModel>(store, std::make_shared<ConfigProfileStore>(), dialogs,
                                                          [this]() -> QCoro::Task<NullableString> { co_return previewText; });
        // Recording the path keeps the test from opening a real window, and returning true reports
        // the opening as successful.
        editor->PreviewOpener = [this](const QString& path) {
            opened << path;
            return true;
        };
        QObject::connect(editor.get(), &ConfigProfileViewModel::ProfileStateChanged, [this](ConfigProfileState state) { states << state; });
    }

    std::shared_ptr<SettingsService> store;
    std::shared_ptr<FakeDialogService> dialogs;
    std::unique_ptr<ConfigProfileViewModel> editor;
    // Set to std::nullopt, this makes the preview report that there is no server.
    NullableString previewText = QStringLiteral("{\"preview\": 1}");
    QStringList opened;
    QList<ConfigProfileState> states;
};

} // namespace

TEST_F(ConfigProfileTest, AFreshEditorCountsAsEditedUntilItsFirstLoad)
{
    EXPECT_TRUE(editor->IsDirty());
    EXPECT_FALSE(editor->CanEdit());
    // The declined question turns the close down, so ConfirmCloseAsync returns false.
    dialogs->answer(false);
    EXPECT_FALSE(TestAwait::run(editor->ConfirmCloseAsync()));
    EXPECT_EQ(dialogs->calls()[0].title, Loc::GetString("ConfigProfile_DiscardTitle"));
    EXPECT_TRUE(dialogs->calls()[0].danger);
}

TEST_F(ConfigProfileTest, AMissingSlotShowsTheTemplateCleanAndSavingWritesIt)
{
    // Index 1 is the slot stored at PathFor(true) and switched on by UseTunConfigProfile; index 0
    // is the one at PathFor(false).
    editor->SetSelectedSlotIndex(1);
    TestAwait::run(editor->LoadAsync());
    EXPECT_FALSE(editor->EditorText().isEmpty());
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_TRUE(editor->CanEdit());
    EXPECT_TRUE(TestAwait::run(editor->ConfirmCloseAsync()));

    // Switching the profile on counts as an edit even though the text is still the untouched
    // template.
    editor->SetIsProfileEnabled(true);
    EXPECT_TRUE(editor->IsDirty());
    TestAwait::run(editor->Save());
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_EQ(QString::fromUtf8(readFile(ConfigProfileStore::PathFor(true))), editor->EditorText());
    // The single entry shows that neither the load nor the switch raised the signal, only the
    // save.
    EXPECT_EQ(states, (QList<ConfigProfileState>{{true, false}}));
    EXPECT_TRUE(editor->IsValidationOpen());
    EXPECT_TRUE(editor->ValidationMessage().startsWith(Loc::GetString("ConfigProfile_Saved")));
    // A second service reads the file itself, so the check does not rest on what the editor's own
    // service holds in memory.
    SettingsService reader;
    EXPECT_TRUE(TestAwait::run(reader.LoadSettingsAsync())->UseTunConfigProfile);
}

TEST_F(ConfigProfileTest, SaveValidatesAndReportsInTheBar)
{
    TestAwait::run(editor->LoadAsync());
    // Text of blanks alone counts as empty. The refused save creates no file and leaves the edit
    // unsaved.
    editor->SetEditorText(QStringLiteral("   "));
    TestAwait::run(editor->Save());
    EXPECT_EQ(editor->ValidationMessage(), Loc::GetString("ConfigProfile_ErrEmpty"));
    EXPECT_EQ(editor->ValidationSeverity(), ConfigProfileViewModel::Error);
    EXPECT_TRUE(editor->IsDirty());
    EXPECT_FALSE(QFile::exists(ConfigProfileStore::PathFor(false)));

    // Outbounds are refused even as an empty array.
    editor->SetEditorText(QStringLiteral("{\"inbounds\": [], \"outbounds\": []}"));
    TestAwait::run(editor->Save());
    EXPECT_EQ(editor->ValidationMessage(), Loc::GetString("ConfigProfile_ErrOutboundsNotAllowed"));

    // The profile was not switched on, so the save succeeds with the inactive message, and the
    // bytes land in the file exactly as typed.
    editor->SetEditorText(QStringLiteral("{\"inbounds\": [{\"protocol\": \"mixed\", \"port\": 1080}]}"));
    TestAwait::run(editor->Save());
    EXPECT_FALSE(editor->IsDirty());
    EXPECT_TRUE(editor->ValidationMessage().startsWith(Loc::GetString("ConfigProfile_SavedInactive")));
    EXPECT_EQ(readFile(ConfigProfileStore::PathFor(false)), QByteArray("{\"inbounds\": [{\"protocol\": \"mixed\", \"port\": 1080}]}"));
}

TEST_F(ConfigProfileTest, WarningsComeInTheirFixedOrder)
{
    // Flags joined with | carry no order of their own, so the order of the sentences has to come
    // from DescribeWarnings.
    const NullableString all = ConfigProfileViewModel::DescribeWarnings(
        ConfigProfileWarning::NoSystemProxyInbound | ConfigProfileWarning::UnknownOutboundTag | ConfigProfileWarning::NoAutoSystemRouting);
    ASSERT_TRUE(all.has_value());
    const QString first = Loc::GetString("ConfigProfile_WarnNoSystemProxyInbound");
    const QString second = Loc::GetString("ConfigProfile_WarnNoAutoSystemRouting");
    EXPECT_TRUE(all->startsWith(first + QLatin1Char(' ') + second + QLatin1Char(' ')));
    EXPECT_TRUE(all->contains(QStringLiteral("proxy, direct, block, dns-out, chain-entry")));
    // No warnings gives no value at all rather than an empty string.
    EXPECT_FALSE(ConfigProfileViewModel::DescribeWarnings(ConfigProfileWarning::None).has_value());
}

TEST_F(ConfigProfileTest, SlotSwitchAsksOnlyWithUnsavedEdits)
{
    TestAwait::run(editor->LoadAsync());
    // Slot 0 is already selected and 7 is outside the two slots; after both calls the selection is
    // still 0, as checked below.
    TestAwait::run(editor->SwitchSlotAsync(0));
    TestAwait::run(editor->SwitchSlotAsync(7));
    EXPECT_TRUE(dialogs->calls().isEmpty());

    editor->SetEditorText(QStringLiteral("{}"));
    // A declined question must keep both the slot and the edited text.
    dialogs->answer(false);
    TestAwait::run(editor->SwitchSlotAsync(1));
    EXPECT_EQ(editor->SelectedSlotIndex(), 0);
    EXPECT_EQ(editor->EditorText(), QStringLiteral("{}"));

    dialogs->answer(true);
    TestAwait::run(editor->SwitchSlotAsync(1));
    EXPECT_EQ(editor->SelectedSlotIndex(), 1);
    EXPECT_FALSE(editor->IsDirty());
}

TEST_F(ConfigProfileTest, PreviewRefusesUnsavedEditsAndReplacesTheFile)
{
    TestAwait::run(editor->LoadAsync());
    TestAwait::run(editor->Preview());
    EXPECT_EQ(readFile(AppPaths::XrayConfigPreviewFile()), QByteArray("{\"preview\": 1}"));
    EXPECT_EQ(opened.size(), 1);

    // The new text is 2 bytes against the first one's 14, so a write over the old file without
    // truncation would leave a visible tail.
    previewText = QStringLiteral("{}");
    TestAwait::run(editor->Preview());
    EXPECT_EQ(readFile(AppPaths::XrayConfigPreviewFile()), QByteArray("{}"));

    editor->SetEditorText(QStringLiteral("{ edited"));
    TestAwait::run(editor->Preview());
    EXPECT_EQ(dialogs->calls().last().title, Loc::GetString("ConfigProfile_PreviewStaleTitle"));
    EXPECT_EQ(readFile(AppPaths::XrayConfigPreviewFile()), QByteArray("{}"));

    // After the folder was opened, a dirty editor is warned rather than reloaded.
    TestAwait::run(editor->ReloadFromDiskAsync());
    EXPECT_EQ(editor->EditorText(), QStringLiteral("{ edited"));
    EXPECT_EQ(editor->ValidationSeverity(), ConfigProfileViewModel::Warning);

    // Loading drops the edit, so the next preview gets past the unsaved check and reaches the
    // missing server.
    TestAwait::run(editor->LoadAsync());
    previewText = std::nullopt;
    TestAwait::run(editor->Preview());
    EXPECT_EQ(dialogs->calls().last().message, Loc::GetString("ConfigProfile_PreviewNoServer"));
}
