#pragma once

#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/FormText.h"

// The buttons of the subscriptions dialog for its current page. An empty primary
// text hides the primary button.
struct SubscriptionsDialogButtons
{
    FormText PrimaryText;
    FormText CloseText;
    DialogButton DefaultButton = DialogButton::None;
    bool PrimaryEnabled = false;

    bool operator==(const SubscriptionsDialogButtons&) const = default;
};
