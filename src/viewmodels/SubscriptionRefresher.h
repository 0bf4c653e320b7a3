#pragma once

#include "util/DateTimeOffset.h"
#include "util/NullableString.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/SubscriptionNodesResult.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AsyncMutex;
class ServerEntry;
class ServerListViewModel;
class SettingsService;
class SubscriptionEntry;
class SubscriptionHttpClient;
class SubscriptionRefreshBatchRunner;

// The subscription half of the server list without a window in it: download and
// parse of a subscription's nodes, the identity merge into the list, the batch
// refresh with its limit of three, the due-refresh schedule, and the writes of
// subscriptions into the settings.
//
// Owned by the server list view model, which forwards its members here; the list
// itself (servers, selection, rebuilds, saves) stays the view model's, and the
// merge edits it through the view model. UI thread only.
class SubscriptionRefresher
{
public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;
    using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;
    using ProgressCallback = std::function<void(int done, int total)>;

    // The most nodes one slice of a merge keys or matches, however fast.
    static constexpr qsizetype MergeSliceSize = 250;

    SubscriptionRefresher(ServerListViewModel& list, SettingsService& settings);
    ~SubscriptionRefresher();
    SubscriptionRefresher(const SubscriptionRefresher&) = delete;
    SubscriptionRefresher& operator=(const SubscriptionRefresher&) = delete;

    // Stops due refreshes and the batch runner; refreshes under way run out.
    void Dispose();

    void SetSwitchServerCallback(std::function<QCoro::Task<void>()> callback);
    void SetLocalProxyUrlProvider(std::function<std::optional<QString>()> provider);
    SubscriptionHttpClient* HttpClient();

    QCoro::Task<SubscriptionNodesResult> FetchSubscriptionNodesAsync(SubscriptionPtr subscription);
    QCoro::Task<QString> RefreshSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RefreshSubscriptionsAsync(QList<SubscriptionPtr> subscriptions, ProgressCallback progress);
    QCoro::Task<void> CarryMissedUrlEditAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RefreshDueSubscriptionsAsync(DateTimeOffset now);
    QCoro::Task<void> InitializeSubscriptionRefreshSchedulesAsync(DateTimeOffset now);
    QCoro::Task<void> UpsertSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RemoveSubscriptionAsync(QString id);
    const QSet<QString>& InFlightSubscriptionIds() const { return m_inFlightSubscriptionIds; }

    static QString BuildNodeIdentityKey(const ServerEntry& node);
    static QString NormalizeIdentityPart(const NullableString& text);
    static ServerList MergeNodes(const ServerList& oldNodes, const ServerList& newNodes);
    static SubscriptionPtr CloneForPersistence(const SubscriptionEntry& subscription);

private:
    struct MergeOutcome
    {
        bool merged = false;
        bool runningVanished = false;
        ServerPtr firstNewNode;
    };

    // The two halves of MergeNodes: for each new node, the position of the old
    // node it takes over (-1 for none), by identity key, first in first out;
    // then the merged list.
    static QList<qsizetype> MatchNodes(const QStringList& oldKeys, const QStringList& newKeys);
    static ServerList ApplyMatches(const ServerList& oldNodes, const ServerList& newNodes, const QList<qsizetype>& matches);
    QCoro::Task<MergeOutcome> MergeSubscriptionNodesAsync(SubscriptionPtr subscription, ServerList nodes);
    QCoro::Task<void> RunRefreshItem(SubscriptionPtr subscription);

    ServerListViewModel& m_list;
    SettingsService& m_settings;
    bool m_isDisposed = false;
    bool m_isDueRefreshRunning = false;
    // Shared with the coroutines that hold them, so a lock and the client outlive
    // an owner destroyed while one of them waits.
    std::shared_ptr<AsyncMutex> m_subscriptionSettingsLock;
    std::unique_ptr<SubscriptionRefreshBatchRunner> m_batchRunner;
    QSet<QString> m_inFlightSubscriptionIds;
    std::function<QCoro::Task<void>()> m_switchServerCallback;
    std::shared_ptr<SubscriptionHttpClient> m_httpClient;
    std::function<std::optional<QString>()> m_localProxyUrlProvider;

    AsyncTasks::Lifetime m_lifetime; // last: gone before the members above
};
