/*
 * Builds the filter chips and derives the key under which a chip is found again after the chip
 * list was made anew. After construction only the display name can change.
 */
#include "viewmodels/ServerGroupChip.h"

#include "models/SubscriptionEntry.h"

ServerGroupChip::ServerGroupChip(ServerGroupChipKind kind, QString displayName, NullableString subscriptionId,
                                 std::shared_ptr<SubscriptionEntry> subscription)
    : m_kind(kind)
    , m_displayName(std::move(displayName))
    , m_subscriptionId(std::move(subscriptionId))
    , m_subscription(std::move(subscription))
{}

ServerGroupChip::~ServerGroupChip() = default;

void ServerGroupChip::SetDisplayName(const QString& value)
{
    SetProperty(m_displayName, value, QStringLiteral("DisplayName"));
}

NullableString ServerGroupChip::ChipKey(const ServerGroupChip* chip)
{
    if (!chip)
        return std::nullopt;
    switch (chip->Kind()) {
    case ServerGroupChipKind::All:
        return QStringLiteral("__all__");
    case ServerGroupChipKind::Favorites:
        return QStringLiteral("__favorites__");
    case ServerGroupChipKind::Subscription:
        // An orphan chip also carries its id here, though it has no subscription object.
        return chip->SubscriptionId();
    case ServerGroupChipKind::Ungrouped:
        return QStringLiteral("__ungrouped__");
    }
    // Reached only with a kind outside the enumeration, since each enumerator returns above.
    return std::nullopt;
}
