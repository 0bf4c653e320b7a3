/*
 * Converts between a subscription and the three-field record that a preset stores, and supplies
 * the table that maps those fields to JSON keys. The id travels in both directions, so a
 * subscription rebuilt from a preset has the id of the one it was taken from.
 */
#include "storage/SubscriptionPresetEntry.h"

#include "models/SubscriptionEntry.h"
#include "util/Guid.h"

// A fresh id is only a starting value: FromSubscription overwrites it.
SubscriptionPresetEntry::SubscriptionPresetEntry() : Id(Guid::NewId())
{}

SubscriptionPresetEntry SubscriptionPresetEntry::FromSubscription(const SubscriptionEntry& subscription)
{
    SubscriptionPresetEntry entry;
    entry.Id = subscription.Id();
    entry.Name = subscription.Name();
    entry.Url = subscription.Url();
    return entry;
}

std::shared_ptr<SubscriptionEntry> SubscriptionPresetEntry::ToSubscription() const
{
    auto subscription = std::make_shared<SubscriptionEntry>();
    subscription->SetId(Id);
    subscription->SetName(Name);
    subscription->SetUrl(Url);
    return subscription;
}

std::span<const JsonMember<SubscriptionPresetEntry>> JsonRecordTable<SubscriptionPresetEntry>::Members()
{
    using R = SubscriptionPresetEntry;
    using M = JsonMember<R>;
    // Static because the returned span only points at the rows.
    static const M rows[] = {
        M::Field<&R::Id>(QLatin1StringView("Id")),
        M::Field<&R::Name>(QLatin1StringView("Name")),
        M::Field<&R::Url>(QLatin1StringView("Url")),
    };
    return rows;
}
