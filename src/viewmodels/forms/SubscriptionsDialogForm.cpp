/*
 * Stateless rules that turn a page index, a row or an interval into what the dialog shows. Page
 * index 0 decides both the buttons and whether closing creates a subscription. The interval
 * helpers share one table, so a position found here fits the list of choices.
 */
#include "viewmodels/forms/SubscriptionsDialogForm.h"

#include "models/SubscriptionEntry.h"
#include "models/SubscriptionRefreshSchedule.h"

SubscriptionsDialogButtons SubscriptionsDialogForm::SyncDialogButtons(int selectedIndex, bool canAddSubscription)
{
    if (selectedIndex != 0)
        return {FormText{}, FormText{QStringLiteral("Dialog_Done"), {}}, DialogButton::Close, false};
    return {FormText{QStringLiteral("Dialog_Add"), {}}, FormText{QStringLiteral("Dialog_Cancel"), {}}, DialogButton::Primary,
            canAddSubscription};
}

bool SubscriptionsDialogForm::CreatesSubscription(int selectedIndex, DialogButton button)
{
    return selectedIndex == 0 && button == DialogButton::Primary;
}

bool SubscriptionsDialogForm::ShowsTrafficLine(const SubscriptionEntry& row)
{
    return row.HasTraffic();
}

bool SubscriptionsDialogForm::ShowsUrl(const SubscriptionEntry& row)
{
    // The exact opposite of ShowsTrafficLine, so a row shows one of the two and not both.
    return !row.HasTraffic();
}

bool SubscriptionsDialogForm::ShowsError(const SubscriptionEntry& row)
{
    return row.HasError();
}

bool SubscriptionsDialogForm::RowButtonsEnabled(const SubscriptionEntry& row)
{
    return row.IsNotBusy();
}

QList<int> SubscriptionsDialogForm::IntervalChoices()
{
    const auto& table = SubscriptionRefreshSchedule::Intervals;
    return QList<int>(table.begin(), table.end());
}

int SubscriptionsDialogForm::IntervalIndexOf(int minutes)
{
    // Normalized before the search because indexOf gives -1 for a value that is not in the list.
    return int(IntervalChoices().indexOf(SubscriptionRefreshSchedule::NormalizeInterval(minutes)));
}

FormText SubscriptionsDialogForm::IntervalLabel(int minutes)
{
    if (minutes <= 0)
        return FormText{QStringLiteral("Subscription_IntervalOff"), {}};
    // Whole-number division: 120 minutes gives 2, and a part of an hour would be dropped.
    return FormText{QStringLiteral("Subscription_IntervalHours"), {minutes / 60}};
}
