#pragma once

#include "models/ObservableObject.h"
#include "util/NullableString.h"

#include <QString>

#include <memory>

class SubscriptionEntry;

// One filter chip above the server list: all servers, the favourites, one
// subscription's servers (or those of a subscription that no longer exists: an
// orphan chip, without subscription), or the servers of no subscription.
class ServerGroupChip : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString DisplayName READ DisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString SubscriptionId READ subscriptionIdText CONSTANT)
    Q_PROPERTY(int Kind READ kindValue CONSTANT)

public:
    enum class ServerGroupChipKind
    {
        All = 0,
        Favorites = 1,
        Subscription = 2,
        Ungrouped = 3
    };
    Q_ENUM(ServerGroupChipKind)

    ServerGroupChip(ServerGroupChipKind kind, QString displayName, NullableString subscriptionId = std::nullopt,
                    std::shared_ptr<SubscriptionEntry> subscription = nullptr);
    ~ServerGroupChip() override;

    ServerGroupChipKind Kind() const { return m_kind; }
    const QString& DisplayName() const { return m_displayName; }
    void SetDisplayName(const QString& value);
    const NullableString& SubscriptionId() const { return m_subscriptionId; }
    const std::shared_ptr<SubscriptionEntry>& Subscription() const { return m_subscription; }

    // "__all__", "__favorites__", the subscription's Id, "__ungrouped__"; null
    // for no chip. Keys identify the same chip across rebuilds.
    static NullableString ChipKey(const ServerGroupChip* chip);

    QString subscriptionIdText() const { return m_subscriptionId.value_or(QString()); }
    int kindValue() const { return int(m_kind); }

signals:
    void displayNameChanged();

private:
    ServerGroupChipKind m_kind;
    QString m_displayName;
    NullableString m_subscriptionId;
    std::shared_ptr<SubscriptionEntry> m_subscription;
};

using ServerGroupChipKind = ServerGroupChip::ServerGroupChipKind;
