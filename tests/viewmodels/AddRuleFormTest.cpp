/*
 * Drives the state behind the routing rule dialog without a window: a test sets choices by index
 * and values as lines of text, accepts, and then reads the finished rule or the key of the error.
 * Type indexes 0, 1 and 2 stand for domain, ip and process, and outbound indexes 0, 1 and 2 for
 * proxy, direct and block. Browsing is a coroutine that asks a fake picker, whose answer must be
 * set beforehand, and merges what was picked into the text. While that picker is open the form
 * refuses edits, acceptance and closing.
 */
#include "viewmodels/forms/AddRuleForm.h"

#include "fakes/FakeFilePicker.h"

#include "FormTestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// waitFor runs an event loop until the coroutine ends, so timers set before this call can fire
// while the picker is still open.
void browse(AddRuleForm& form, FakeFilePicker& picker)
{
    QCoro::waitFor(form.BrowseAsync(picker));
}

} // namespace

TEST(AddRuleForm, ValuesWithBlankLinesAndCaseDuplicatesGiveOneValue)
{
    AddRuleForm form;
    form.SetTypeIndex(2);
    form.SetValuesText(QStringLiteral("app.exe\r\n\r\n  APP.EXE \r\n"));
    ASSERT_TRUE(form.TryAccept());
    const CustomRoutingRule& rule = *form.Result();
    EXPECT_EQ(rule.Type, QStringLiteral("process"));
    // The blank line is dropped, and "  APP.EXE " is trimmed and then found equal to the first
    // line ignoring case. The spelling that came first is kept.
    EXPECT_EQ(rule.Process, CustomRoutingRule::ValueList{QStringLiteral("app.exe")});
    // The list of a type that was not chosen stays unset instead of becoming an empty list.
    EXPECT_EQ(rule.Domain, std::nullopt);
    EXPECT_EQ(rule.OutboundTag, QStringLiteral("proxy"));
    EXPECT_TRUE(rule.IsEnabled);
}

TEST(AddRuleForm, NoUsableValueShowsTheErrorAndKeepsTheDialogOpen)
{
    AddRuleForm form;
    // One form serves both rounds, so a refusal must leave it usable for another try and still
    // without a result.
    for (const QString& text : {QString(), QStringLiteral("  \n \r\n\t")}) {
        form.SetValuesText(text);
        EXPECT_FALSE(form.TryAccept());
        EXPECT_TRUE(form.ErrorVisible());
        EXPECT_EQ(form.Error().Key, QStringLiteral("AddRule_ErrorEmpty"));
        EXPECT_FALSE(form.Result().has_value());
    }
}

TEST(AddRuleForm, EditingPreselectsTheRuleAndSavesANewEnabledRule)
{
    CustomRoutingRule rule;
    rule.Type = QStringLiteral("ip");
    rule.SetMatchValues({QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.0.0/16")});
    rule.OutboundTag = QStringLiteral("block");
    rule.IsEnabled = false;
    // The form receives a pointer to the rule, so this copy is what shows at the end that
    // accepting built a new rule and left the caller's alone.
    const CustomRoutingRule original = rule;

    AddRuleForm form(&rule);
    EXPECT_EQ(form.Title().Key, QStringLiteral("AddRule_EditTitle"));
    EXPECT_EQ(form.PrimaryText().Key, QStringLiteral("Dialog_Save"));
    EXPECT_EQ(form.TypeIndex(), 1);
    EXPECT_EQ(form.OutboundIndex(), 2);
    EXPECT_EQ(form.ValuesText(), QStringLiteral("10.0.0.0/8\n192.168.0.0/16"));
    EXPECT_FALSE(form.BrowsePanelVisible());
    EXPECT_EQ(form.Hint().Key, QStringLiteral("AddRule_HintIp"));

    ASSERT_TRUE(form.TryAccept());
    // The rule being edited was disabled; saving gives an enabled one all the same.
    EXPECT_TRUE(form.Result()->IsEnabled);
    EXPECT_EQ(form.Result()->Ip, (CustomRoutingRule::ValueList{QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.0.0/16")}));
    EXPECT_EQ(rule, original);
}

TEST(AddRuleForm, ChoicesMapByPositionWithAnythingElseTheFirst)
{
    struct Case
    {
        const char* type;
        const char* outbound;
        int typeIndex;
        int outboundIndex;
    };
    // Names are matched with their case, so "IP" and "Direct" are unknown and fall back to index
    // 0, just as "geosite" and the empty outbound do.
    for (const Case c : {Case{"ip", "direct", 1, 1}, Case{"process", "block", 2, 2}, Case{"IP", "Direct", 0, 0},
                         Case{"domain", "proxy", 0, 0}, Case{"geosite", "", 0, 0}}) {
        SCOPED_TRACE(c.type);
        CustomRoutingRule rule;
        rule.Type = QString::fromLatin1(c.type);
        rule.OutboundTag = QString::fromLatin1(c.outbound);
        AddRuleForm form(&rule);
        EXPECT_EQ(form.TypeIndex(), c.typeIndex);
        EXPECT_EQ(form.OutboundIndex(), c.outboundIndex);
    }
    AddRuleForm form;
    // An index below or beyond the choices reads as the first one, so -1 gives domain and 5 gives
    // proxy.
    form.SetTypeIndex(-1);
    form.SetOutboundIndex(5);
    EXPECT_EQ(form.SelectedType(), QStringLiteral("domain"));
    EXPECT_EQ(form.SelectedOutboundTag(), QStringLiteral("proxy"));
}

TEST(AddRuleForm, TypeStateShowsTheBrowsePanelOnlyForProcessesAndKeepsTheValues)
{
    AddRuleForm form;
    form.SetTypeIndex(2);
    form.SetValuesText(QStringLiteral("curl"));
    EXPECT_TRUE(form.BrowsePanelVisible());
    EXPECT_EQ(form.ValuesPlaceholder().Key, QStringLiteral("AddRule_PlaceholderProcess"));
    form.SetTypeIndex(0);
    EXPECT_FALSE(form.BrowsePanelVisible());
    EXPECT_EQ(form.ValuesPlaceholder().Key, QStringLiteral("AddRule_PlaceholderDomain"));
    EXPECT_EQ(form.ValuesText(), QStringLiteral("curl"));

    // The label follows the browse format even now, with the type back at domain and the panel
    // hidden.
    EXPECT_EQ(form.BrowseLabel().Key, QStringLiteral("AddRule_BrowseExe"));
    form.SetBrowseFormatIndex(2);
    EXPECT_EQ(form.BrowseLabel().Key, QStringLiteral("AddRule_BrowseFolder"));
    EXPECT_TRUE(form.BrowseShowsFolderGlyph());
}

TEST(AddRuleForm, PickedProgramsAreAddedByNameOrPathOnceIgnoringCase)
{
    FakeFilePicker picker;
    picker.ExecutablesAnswer.Paths = {QStringLiteral("/usr/bin/curl"), QStringLiteral("/opt/tools/Wget")};

    AddRuleForm byName;
    byName.SetTypeIndex(2);
    byName.SetValuesText(QStringLiteral("CURL\n\n  firefox  "));
    browse(byName, picker);
    // The picked curl matches the typed "CURL" and is not added again; only Wget is new. Adding
    // also tidies the box: the blank line goes and "firefox" loses its blanks.
    EXPECT_EQ(byName.ValuesText(), QStringLiteral("CURL\nfirefox\nWget"));
    browse(byName, picker);
    EXPECT_EQ(byName.ValuesText(), QStringLiteral("CURL\nfirefox\nWget"));

    AddRuleForm byPath;
    byPath.SetTypeIndex(2);
    // Format 1 adds the full path where format 0 adds the file name.
    byPath.SetBrowseFormatIndex(1);
    browse(byPath, picker);
    EXPECT_EQ(byPath.ValuesText(), QStringLiteral("/usr/bin/curl\n/opt/tools/Wget"));
    // The picker is shared by both forms: two browses by name and one by path make three.
    EXPECT_EQ(picker.ExecutableCalls, 3);
    EXPECT_EQ(picker.FolderCalls, 0);
}

TEST(AddRuleForm, APickedFolderEndsInExactlyOneSlash)
{
    for (const char* picked : {"/opt/tools", "/opt/tools/", "/opt/tools//"}) {
        SCOPED_TRACE(picked);
        FakeFilePicker picker;
        picker.FolderAnswer.Paths = {QString::fromLatin1(picked)};
        AddRuleForm form;
        form.SetTypeIndex(2);
        form.SetBrowseFormatIndex(2);
        browse(form, picker);
        EXPECT_EQ(form.ValuesText(), QStringLiteral("/opt/tools/"));
    }
    // The root is the edge case: cutting its trailing slash leaves nothing, yet the value must
    // still be one slash.
    EXPECT_EQ(AddRuleForm::FolderValue(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(AddRuleForm, ACancelledPickerAddsNothingAndAFailedOneShowsItsCode)
{
    FakeFilePicker picker;
    AddRuleForm form;
    form.SetTypeIndex(2);
    // These two lines would merge into one if the box were rewritten, so finding both again proves
    // that it was not touched.
    form.SetValuesText(QStringLiteral("a\nA"));
    browse(form, picker);
    EXPECT_EQ(form.ValuesText(), QStringLiteral("a\nA")); // nothing picked: the box is left as typed
    EXPECT_FALSE(form.ErrorVisible());

    picker.ExecutablesAnswer.ErrorCode = 0x8007001f;
    browse(form, picker);
    // The code is shown as "0x" and eight capital hex digits, so 0x8007001f reads 0x8007001F.
    EXPECT_EQ(form.Error(), (FormText{QStringLiteral("AddRule_PickerFailed"), {QStringLiteral("0x8007001F")}}));
    EXPECT_EQ(form.ValuesText(), QStringLiteral("a\nA"));
    // A failure must end the picking state as well, or the dialog could no longer be used or
    // closed.
    EXPECT_TRUE(form.ControlsEnabled());
    EXPECT_TRUE(form.CanClose());
}

TEST(AddRuleForm, WhileAPickerIsOpenTheDialogRefusesToCloseAndItsControlsAreOff)
{
    FakeFilePicker picker;
    picker.Hold = true;
    picker.ExecutablesAnswer.Paths = {QStringLiteral("/usr/bin/ssh")};
    AddRuleForm form;
    form.SetTypeIndex(2);
    form.SetValuesText(QStringLiteral("x"));

    bool checkedWhileOpen = false;
    // Fires from the event loop inside browse, when the held picker is already open. The checks
    // must end with Release, because browse does not return until the picker has answered.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(picker.IsOpen());
        EXPECT_TRUE(form.IsPicking());
        EXPECT_FALSE(form.CanClose());
        EXPECT_FALSE(form.ControlsEnabled());
        EXPECT_EQ(form.BrowseLabel().Key, QStringLiteral("AddRule_PickerWaiting"));
        EXPECT_FALSE(form.TryAccept());
        form.SetTypeIndex(0); // the disabled choice takes nothing
        EXPECT_EQ(form.TypeIndex(), 2);
        checkedWhileOpen = true;
        picker.Release();
    });
    browse(form, picker);
    // Without this flag, checks that never ran would pass unnoticed.
    EXPECT_TRUE(checkedWhileOpen);
    EXPECT_TRUE(form.CanClose());
    EXPECT_EQ(form.BrowseLabel().Key, QStringLiteral("AddRule_BrowseExe"));
    EXPECT_EQ(form.ValuesText(), QStringLiteral("x\nssh"));
}
