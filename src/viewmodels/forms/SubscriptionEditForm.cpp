/*
 * Edits copies of one subscription's URL, name and interval, with missing texts turned into empty
 * ones, and returns the result as a value, leaving the entry untouched.
 */
#include "viewmodels/forms/SubscriptionEditForm.h"

#include "models/SubscriptionEntry.h"
#include "models/SubscriptionRefreshSchedule.h"
#include "util/TextRules.h"
#include "viewmodels/forms/SubscriptionsDialogForm.h"

SubscriptionEditForm::SubscriptionEditForm(const SubscriptionEntry& subscription)
    : m_url(subscription.Url().value_or(QString()))
    , m_name(subscription.Name().value_or(QString()))
    , m_intervalIndex(SubscriptionsDialogForm::IntervalIndexOf(subscription.AutoRefreshIntervalMinutes()))
{}

bool SubscriptionEditForm::ConfirmEnabled() const
{
    return !TextRules::IsWhiteSpaceOnly(m_url);
}

std::optional<SubscriptionEditForm::Commit> SubscriptionEditForm::Confirm() const
{
    const QString url = TextRules::Trim(m_url);
    // Tested after trimming, so a URL of blanks yields no commit even if the caller skipped
    // ConfirmEnabled.
    if (url.isEmpty())
        return std::nullopt;
    return Commit{url, m_name, SubscriptionRefreshSchedule::GetIntervalAt(m_intervalIndex)};
}
