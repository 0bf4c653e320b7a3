/*
 * Covers two small dialog forms without their windows. The update form turns a version and notes
 * into a title and a yes or no result; the share form copies its link and shows a check mark until
 * a wait handed to a caller-supplied scheduler ends.
 */
#include "viewmodels/forms/UpdateConfirmForm.h"
#include "viewmodels/forms/ShareLinkForm.h"

#include "fakes/FakeClipboard.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

TEST(UpdateConfirmForm, TitleCarriesTheDottedVersionAndNotesAreShownOnlyWhenThereAreSome)
{
    const UpdateConfirmForm empty(QVersionNumber(2, 5, 1), {});
    // The title is a text key with its arguments, compared before any translation.
    EXPECT_EQ(empty.Title(), (FormText{QStringLiteral("Update_ConfirmTitle"), {QStringLiteral("2.5.1")}}));
    EXPECT_FALSE(empty.HasNotes());

    const QStringList notes{QStringLiteral("Faster start"), QString(), QStringLiteral("Fixes")};
    const UpdateConfirmForm withNotes(QVersionNumber(3, 0), notes);
    EXPECT_TRUE(withNotes.HasNotes());
    EXPECT_EQ(withNotes.Notes(), notes); // none skipped, blank ones included
    EXPECT_TRUE(UpdateConfirmForm::Result(DialogButton::Primary));
    EXPECT_FALSE(UpdateConfirmForm::Result(DialogButton::Close));
}

TEST(ShareLinkForm, EveryCopyRestoresTheGlyphAtTheEndOfItsOwnWait)
{
    FakeClipboard clipboard;
    QList<std::function<void()>> waits;
    QList<int> delays;
    // The scheduler only records each delay and job, so the test decides when a wait ends and no
    // real time passes.
    ShareLinkForm form(QStringLiteral("Tokyo"), QStringLiteral("vless://id@h:443"), clipboard, [&](int delay, std::function<void()> job) {
        delays.append(delay);
        waits.append(std::move(job));
    });
    EXPECT_FALSE(form.IsShowingCheck());

    form.Copy();
    EXPECT_TRUE(form.IsShowingCheck());
    form.Copy(); // 1000 ms later
    EXPECT_EQ(clipboard.Texts, (QStringList{QStringLiteral("vless://id@h:443"), QStringLiteral("vless://id@h:443")}));
    EXPECT_EQ(delays, (QList<int>{1500, 1500}));

    // The first wait clears the check even though the second copy is more recent; the second wait
    // then finds nothing left to change.
    waits[0](); // 1500 ms after the first copy
    EXPECT_FALSE(form.IsShowingCheck());
    waits[1]();
    EXPECT_FALSE(form.IsShowingCheck());
}
