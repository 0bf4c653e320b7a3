/*
 * Checks the rules the subscription dialogs use to pick button texts, row visibility and edited
 * values. The list dialog's helpers are static and take a page number or a SubscriptionEntry, so
 * those tests need no dialog. The edit form copies the entry's values when constructed, is changed
 * through its setters and hands the result back from Confirm, leaving the entry as it was.
 */
#include "viewmodels/forms/SubscriptionsDialogForm.h"
#include "viewmodels/forms/SubscriptionEditForm.h"

#include "models/SubscriptionEntry.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

TEST(SubscriptionsDialogForm, ButtonsFollowThePage)
{
    // Passing true for the second argument shows that page 1 ignores it: the primary button still
    // has no text and stays disabled, and Close becomes the default.
    const auto manage = SubscriptionsDialogForm::SyncDialogButtons(1, true);
    EXPECT_TRUE(manage.PrimaryText.IsEmpty());
    EXPECT_FALSE(manage.PrimaryEnabled);
    EXPECT_EQ(manage.CloseText.Key, QStringLiteral("Dialog_Done"));
    EXPECT_EQ(manage.DefaultButton, DialogButton::Close);

    // On page 0 only PrimaryEnabled follows canAdd. The texts and the default button stay the same
    // while adding is not possible.
    for (const bool canAdd : {true, false}) {
        const auto add = SubscriptionsDialogForm::SyncDialogButtons(0, canAdd);
        EXPECT_EQ(add.PrimaryText.Key, QStringLiteral("Dialog_Add"));
        EXPECT_EQ(add.CloseText.Key, QStringLiteral("Dialog_Cancel"));
        EXPECT_EQ(add.DefaultButton, DialogButton::Primary);
        EXPECT_EQ(add.PrimaryEnabled, canAdd);
    }
    EXPECT_TRUE(SubscriptionsDialogForm::CreatesSubscription(0, DialogButton::Primary));
    EXPECT_FALSE(SubscriptionsDialogForm::CreatesSubscription(0, DialogButton::Close));
    // Creating takes both page 0 and the primary button; either one alone is not enough.
    EXPECT_FALSE(SubscriptionsDialogForm::CreatesSubscription(1, DialogButton::Primary));
}

TEST(SubscriptionsDialogForm, ARowShowsItsTrafficLineOnlyWithATotal)
{
    SubscriptionEntry row;
    row.SetUrl(QStringLiteral("https://example.org/sub"));
    EXPECT_TRUE(SubscriptionsDialogForm::ShowsUrl(row));
    EXPECT_FALSE(SubscriptionsDialogForm::ShowsTrafficLine(row));

    // Used traffic of 3072 without a total still leaves the URL showing; the traffic line replaces
    // it once a total is set.
    row.SetUpload(1024);
    row.SetDownload(2048);
    EXPECT_TRUE(SubscriptionsDialogForm::ShowsUrl(row));

    row.SetTotal(1 << 30);
    EXPECT_TRUE(SubscriptionsDialogForm::ShowsTrafficLine(row));
    EXPECT_FALSE(SubscriptionsDialogForm::ShowsUrl(row));
}

TEST(SubscriptionsDialogForm, ABusyRowDisablesItsButtonsAndAFailedOneShowsItsError)
{
    SubscriptionEntry row;
    EXPECT_TRUE(SubscriptionsDialogForm::RowButtonsEnabled(row));
    EXPECT_FALSE(SubscriptionsDialogForm::ShowsError(row));
    row.SetIsBusy(true);
    EXPECT_FALSE(SubscriptionsDialogForm::RowButtonsEnabled(row));
    // The row is still busy here, so an error shows regardless of the busy state.
    row.SetLastError(QStringLiteral("HTTP 404"));
    EXPECT_TRUE(SubscriptionsDialogForm::ShowsError(row));
}

TEST(SubscriptionEditForm, OpensOnTheStoredIntervalsPosition)
{
    struct Case
    {
        int minutes;
        int index;
    };
    // The index is a position in IntervalChoices, so 360 gives 2. A stored 45 is not in that list
    // and falls back to position 0.
    for (const Case c : {Case{0, 0}, Case{60, 1}, Case{360, 2}, Case{720, 3}, Case{1440, 4}, Case{45, 0}}) {
        SCOPED_TRACE(c.minutes);
        SubscriptionEntry row;
        row.SetAutoRefreshIntervalMinutes(c.minutes);
        EXPECT_EQ(SubscriptionEditForm(row).IntervalIndex(), c.index);
    }
    EXPECT_EQ(SubscriptionsDialogForm::IntervalChoices(), (QList<int>{0, 60, 360, 720, 1440}));
}

TEST(SubscriptionEditForm, ConfirmNeedsAUrlAndHandsOverTrimmedUrlRawNameAndMinutes)
{
    SubscriptionEntry row;
    row.SetUrl(QStringLiteral("https://old.example/sub"));
    row.SetName(QStringLiteral("Old"));
    SubscriptionEditForm form(row);
    EXPECT_EQ(form.Url(), QStringLiteral("https://old.example/sub"));
    EXPECT_EQ(form.Name(), QStringLiteral("Old"));
    EXPECT_TRUE(form.ConfirmEnabled());

    // Blanks alone count as no URL, so Confirm returns an empty optional.
    form.SetUrl(QStringLiteral("   "));
    EXPECT_FALSE(form.ConfirmEnabled());
    EXPECT_FALSE(form.Confirm().has_value());

    form.SetUrl(QStringLiteral(" https://new.example/sub "));
    form.SetName(QStringLiteral(" New "));
    // Position 3 of 0, 60, 360, 720, 1440 is the 720 expected below. The URL loses its outer
    // blanks, while the name keeps them.
    form.SetIntervalIndex(3);
    EXPECT_TRUE(form.ConfirmEnabled());
    EXPECT_EQ(form.Confirm(), (SubscriptionEditForm::Commit{QStringLiteral("https://new.example/sub"), QStringLiteral(" New "), 720}));
    // Position 7 lies past the five choices and yields 0 minutes instead of reading outside the
    // list.
    form.SetIntervalIndex(7);
    EXPECT_EQ(form.Confirm()->IntervalMinutes, 0);
    // The row itself is untouched until the view model commits.
    EXPECT_EQ(row.Url(), QStringLiteral("https://old.example/sub"));
}
