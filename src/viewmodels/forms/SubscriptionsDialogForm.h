#pragma once

#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/FormText.h"
#include "viewmodels/forms/SubscriptionsDialogButtons.h"

#include <QList>

class SubscriptionEntry;

// The display rules of the subscriptions dialog that belong to the dialog itself:
// its buttons per page, and what each subscription row shows. The page state and
// the commands are the subscriptions view model's.
class SubscriptionsDialogForm
{
public:
    // Page 0 adds a subscription (add enabled by the view model's can-add flag,
    // and cancel); any other page manages them (only done).
    static SubscriptionsDialogButtons SyncDialogButtons(int selectedIndex, bool canAddSubscription);
    // Whether closing with `button` on `selectedIndex` asks the view model to
    // create the subscription (only the add page's primary button does).
    static bool CreatesSubscription(int selectedIndex, DialogButton button);

    // A row shows its usage line when the provider reported a total, else its URL.
    static bool ShowsTrafficLine(const SubscriptionEntry& row);
    static bool ShowsUrl(const SubscriptionEntry& row);
    static bool ShowsError(const SubscriptionEntry& row);
    // Refresh, edit and delete of a row, and its idle icon; off while it is busy.
    static bool RowButtonsEnabled(const SubscriptionEntry& row);

    // The refresh intervals of the edit form's choice, in minutes, in order.
    static QList<int> IntervalChoices();
    // How the edit form's choice names an interval: off, or every so many hours.
    static FormText IntervalLabel(int minutes);
    // The choice's position for a stored interval (an unknown one counts as off).
    static int IntervalIndexOf(int minutes);
};
