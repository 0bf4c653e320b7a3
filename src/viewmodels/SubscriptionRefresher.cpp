/*
 * Refreshes subscriptions: downloads a subscription's node list, parses it on the thread pool,
 * merges it into the server list and stores the subscription's state in the settings.
 * RefreshSubscriptionsAsync lets each subscription id be in flight once and hands the accepted
 * ones to the batch runner, which comes back through RunRefreshItem to RefreshSubscriptionAsync,
 * where fetch, merge and save follow one another. The merge pairs old and new nodes by identity
 * key, so a node that is still delivered keeps its id and favourite mark. The coroutines that use
 * members after a wait first test an `alive` token, because this object may be destroyed while
 * they are suspended. Writes to the stored subscriptions are serialized by one shared async lock.
 */
#include "viewmodels/SubscriptionRefresher.h"

#include "links/SubscriptionParser.h"
#include "links/SubscriptionRefreshBatchRunner.h"
#include "models/AppSettings.h"
#include "models/ObservableObject.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "models/SubscriptionRefreshSchedule.h"
#include "storage/BlockingIo.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "util/AsyncMutex.h"
#include "util/EventLoopYield.h"
#include "util/SliceBudget.h"
#include "util/TextRules.h"
#include "viewmodels/ServerListViewModel.h"
#include "viewmodels/SubscriptionHttpClient.h"
#include "viewmodels/ViewModelsLog.h"

#include <QHash>
#include <QThread>

#include <algorithm>

namespace {

// Parses a body on the thread pool; the records come back owned by the thread
// that awaits them, already named and marked as the subscription's (on that
// thread it would be a change notification per node and field).
QCoro::Task<QList<std::shared_ptr<ServerEntry>>> parseOffThread(QString body, QString subscriptionName, QString subscriptionId)
{
    // Read before the work is queued: inside the lambda the current thread would be the pool's,
    // not the one the records have to end up on.
    QThread* owner = QThread::currentThread();
    auto work = [body = std::move(body), name = std::move(subscriptionName), id = std::move(subscriptionId), owner]() {
        QList<std::shared_ptr<ServerEntry>> nodes = SubscriptionParser::Parse(body);
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            // The number is the position in the whole list, not a count of nameless nodes: if only
            // the third node has no name, it becomes "name #3".
            if (TextRules::IsNullOrEmpty(nodes[i]->Name()))
                nodes[i]->SetName(name + QStringLiteral(" #") + QString::number(i + 1));
            nodes[i]->SetSubscriptionId(id);
        }
        // Comes after the setters, as the last step of the pool thread: a QObject can be pushed to
        // another thread only by the thread it currently belongs to, and should not be changed
        // here afterwards.
        BlockingIo::HandOver(nodes, owner);
        return nodes;
    };
    co_return co_await AsyncTasks::runOnPool(std::move(work));
}

// Lets go of records a slice at a time, the event loop running between:
// thousands of records freed at once would be a stall of their own.
QCoro::Task<void> releaseInSlices(QList<std::shared_ptr<ServerEntry>> nodes)
{
    SliceBudget budget;
    while (!nodes.isEmpty()) {
        // Waiting at the head of the outer loop also means that after each full slice the event
        // loop gets its turn before the next record goes.
        co_await EventLoopYield::endSlice(budget);
        while (!nodes.isEmpty()) {
            // Taking from the end moves no other element. The record itself is freed only if this
            // was its last reference.
            nodes.removeLast();
            if (budget.itemDone())
                break;
        }
    }
}

} // namespace

// The HTTP client is not made here but by the first HttpClient call. The settings lock is shared,
// so a write that is still waiting can keep it past the end of this object.
SubscriptionRefresher::SubscriptionRefresher(ServerListViewModel& list, SettingsService& settings)
    : m_list(list)
    , m_settings(settings)
    , m_subscriptionSettingsLock(std::make_shared<AsyncMutex>())
    , m_batchRunner(std::make_unique<SubscriptionRefreshBatchRunner>(3))
{}

SubscriptionRefresher::~SubscriptionRefresher()
{
    Dispose();
}

// May be called more than once; the destructor calls it as well. Once the flag is set,
// RefreshSubscriptionsAsync and RefreshDueSubscriptionsAsync start no further work.
void SubscriptionRefresher::Dispose()
{
    if (m_isDisposed)
        return;
    m_isDisposed = true;
    m_batchRunner->Dispose();
}

// The callback runs after a merge that took the running server out of the list, once the first
// merged node has been selected. Without a callback the selection is left alone too.
void SubscriptionRefresher::SetSwitchServerCallback(std::function<QCoro::Task<void>()> callback)
{
    m_switchServerCallback = std::move(callback);
}

// Works before and after the client exists: the provider is kept for a client made later and
// passed on at once to one already there.
void SubscriptionRefresher::SetLocalProxyUrlProvider(std::function<std::optional<QString>()> provider)
{
    m_localProxyUrlProvider = std::move(provider);
    if (m_httpClient)
        m_httpClient->SetLocalProxyUrlProvider(m_localProxyUrlProvider);
}

// Makes the client on first use. The pointer is borrowed; code that waits on a request must hold
// the shared pointer instead, as FetchSubscriptionNodesAsync does.
SubscriptionHttpClient* SubscriptionRefresher::HttpClient()
{
    if (!m_httpClient) {
        m_httpClient = std::make_shared<SubscriptionHttpClient>();
        m_httpClient->SetLocalProxyUrlProvider(m_localProxyUrlProvider);
    }
    return m_httpClient.get();
}

// ---------------------------------------------------------------------------
// Download

QCoro::Task<SubscriptionNodesResult> SubscriptionRefresher::FetchSubscriptionNodesAsync(SubscriptionPtr subscription)
{
    // The client outlives this object while its requests run; nothing of this
    // object is touched after the first wait.
    HttpClient();
    std::shared_ptr<SubscriptionHttpClient> client = m_httpClient;
    const QString url = subscription->urlText();
    // Two requests go to the same URL: a headers-only probe with the probe agent, which serves the
    // usage figures alone, and the full download with the default agent. A QCoro task starts
    // running when it is created, so both are under way before the first wait.
    const NullableString probeAgent = QString::fromLatin1(ServerListViewModel::ProbeUserAgent);
    QCoro::Task<SubscriptionFetchResult> probe
        = client->FetchSubscriptionAsync(url, probeAgent, true, ServerListViewModel::UsageProbeTimeout);
    QCoro::Task<SubscriptionFetchResult> main = client->FetchSubscriptionAsync(url, std::nullopt, false, std::nullopt);
    const SubscriptionFetchResult mainResult = co_await std::move(main);
    const SubscriptionFetchResult probeResult = co_await std::move(probe);

    bool usageSet = false;
    // The probe's figures win over the main response's. They are set before the body is looked at,
    // so usage is updated even when the download itself failed.
    if (probeResult.Usage || mainResult.Usage) {
        subscription->SetUsage(probeResult.Usage ? *probeResult.Usage : *mainResult.Usage);
        usageSet = true;
    }
    SubscriptionNodesResult result;
    if (!mainResult.Content) {
        result.Error = mainResult.Error;
        co_return result;
    }
    const QString name = subscription->nameText();
    const QString id = subscription->Id();
    ServerList nodes = co_await parseOffThread(*mainResult.Content, name, id);
    // A body that arrived but held no node is asked for once more, this time in full with the
    // probe agent. A download that failed outright does not get here; it has already returned its
    // error.
    if (nodes.isEmpty()) {
        QString fallbackUrl = subscription->urlText();
        NullableString fallbackAgent = QString::fromLatin1(ServerListViewModel::ProbeUserAgent);
        const SubscriptionFetchResult fallback
            = co_await client->FetchSubscriptionAsync(std::move(fallbackUrl), std::move(fallbackAgent), false, std::nullopt);
        // The fallback's usage only fills a gap; figures from the first two responses are not
        // overwritten.
        if (!usageSet && fallback.Usage)
            subscription->SetUsage(*fallback.Usage);
        if (fallback.Content)
            nodes = co_await parseOffThread(*fallback.Content, name, id);
    }
    // Reached whether the fallback failed or delivered nothing usable; both give the same text.
    // Nodes is therefore never set to an empty list, so a merge is not started with nothing and
    // cannot wipe the subscription's servers.
    if (nodes.isEmpty()) {
        result.Error = Loc::GetString(QStringLiteral("Subscription_NoParsed"));
        co_return result;
    }
    result.Nodes = std::move(nodes);
    co_return result;
}

// ---------------------------------------------------------------------------
// Identity and merge

QString SubscriptionRefresher::NormalizeIdentityPart(const NullableString& text)
{
    // Null, empty and blank text all become the empty string and so count as equal. " Example.COM
    // " becomes "example.com".
    if (!text)
        return QString();
    return TextRules::Trim(*text).toLower();
}

QString SubscriptionRefresher::BuildNodeIdentityKey(const ServerEntry& node)
{
    // A refresh keys every old and every new node of the subscription: the key
    // is written into one buffer, the parts trimmed as views and ASCII parts
    // lowered in place, so a node costs one allocation rather than dozens.
    QString key;
    key.reserve(192);
    bool first = true;
    auto separate = [&key, &first]() {
        // The separator is written for empty parts too, so each value keeps its place: host "h"
        // with no network gives "h|443||" and cannot be confused with a node whose later field
        // holds the same text.
        if (!first)
            key += u'|';
        first = false;
    };
    auto trimmed = [&](const NullableString& text) {
        separate();
        if (text)
            key += TextRules::TrimView(*text);
    };
    auto normalized = [&](const NullableString& text) {
        separate();
        if (!text)
            return;
        const QStringView part = TextRules::TrimView(*text);
        // Only pure ASCII may take the short way below, where each letter maps to exactly one
        // other; full lowering can change the length of a text.
        const bool ascii = std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii) {
            key += part.toString().toLower(); // full case mapping, as NormalizeIdentityPart
            return;
        }
        // Adding 0x20 turns an ASCII capital into its small letter: 'A' is 0x41 and becomes 0x61,
        // 'a'.
        for (const QChar c : part)
            key += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 0x20) : c;
    };
    auto number = [&](int value) {
        separate();
        key += QString::number(value);
    };
    // The order and choice of parts define when two nodes are the same. Parts where case carries
    // no meaning are normalized; paths, credentials and keys are only trimmed, since their case
    // matters. The name is not part of the key, so a node renamed by the provider still matches
    // its old entry.
    normalized(node.Protocol());
    normalized(node.Host());
    number(node.Port());
    normalized(node.Network());
    normalized(node.Security());
    trimmed(node.Path());
    normalized(node.WsHost());
    normalized(node.Sni());
    normalized(node.Encryption());
    trimmed(node.Username());
    trimmed(node.Password());
    normalized(node.Uuid());
    number(node.AlterId());
    trimmed(node.VlessEncryption());
    trimmed(node.Flow());
    trimmed(node.PublicKey());
    trimmed(node.ShortId());
    return key;
}

namespace {

QStringList keysOf(const QList<std::shared_ptr<ServerEntry>>& nodes)
{
    QStringList keys;
    keys.reserve(nodes.size());
    for (const std::shared_ptr<ServerEntry>& node : nodes)
        keys.append(SubscriptionRefresher::BuildNodeIdentityKey(*node));
    return keys;
}

} // namespace

SubscriptionRefresher::ServerList SubscriptionRefresher::MergeNodes(const ServerList& oldNodes, const ServerList& newNodes)
{
    // The merge in one go, without waits. MergeSubscriptionNodesAsync reaches the same result in
    // slices through the same ApplyMatches, so a change to the matching rules has to be made in
    // both.
    return ApplyMatches(oldNodes, newNodes, MatchNodes(keysOf(oldNodes), keysOf(newNodes)));
}

QList<qsizetype> SubscriptionRefresher::MatchNodes(const QStringList& oldKeys, const QStringList& newKeys)
{
    // Each key holds a queue of old positions, because a subscription may deliver the same node
    // several times.
    QHash<QString, QList<qsizetype>> queues;
    queues.reserve(oldKeys.size());
    for (qsizetype i = 0; i < oldKeys.size(); ++i)
        queues[oldKeys[i]].append(i);
    QList<qsizetype> matches;
    matches.reserve(newKeys.size());
    for (const QString& key : newKeys) {
        auto it = queues.find(key);
        // Duplicates are paired in order and an old node is used at most once; -1 marks a new node
        // without a partner. Old keys a, b, a and new keys a, a, a, c give 0, 2, -1, -1.
        matches.append(it == queues.end() || it->isEmpty() ? -1 : it->takeFirst());
    }
    return matches;
}

SubscriptionRefresher::ServerList SubscriptionRefresher::ApplyMatches(const ServerList& oldNodes, const ServerList& newNodes,
                                                                      const QList<qsizetype>& matches)
{
    // There is one match per new node, and each match is an index into exactly this oldNodes list.
    // Matches made against another order would move ids and favourites to the wrong nodes.
    Q_ASSERT(matches.size() == newNodes.size());
    QSet<QString> usedIds;
    ServerList merged;
    merged.reserve(newNodes.size());
    for (qsizetype i = 0; i < newNodes.size(); ++i) {
        const ServerPtr& node = newNodes[i];
        if (matches[i] < 0) {
            merged.append(node);
            continue;
        }
        const ServerPtr& old = oldNodes[matches[i]];
        // An active node keeps its own object and takes over the new configuration, so whoever
        // holds that object still holds the entry in the list. The new record is dropped.
        if (old->IsActive()) {
            old->CopyConfigFrom(*node);
            if (!TextRules::IsWhiteSpaceOnly(old->Id()))
                usedIds.insert(old->Id());
            merged.append(old);
            continue;
        }
        // For the others the new object replaces the old and inherits its id, so references by id
        // stay valid. An id already handed out in this merge is not given again; that node keeps
        // the one it came with.
        if (!TextRules::IsWhiteSpaceOnly(old->Id()) && !usedIds.contains(old->Id())) {
            node->SetId(old->Id());
            usedIds.insert(old->Id());
        }
        node->SetIsFavorite(old->IsFavorite());
        merged.append(node);
    }
    return merged;
}

QCoro::Task<SubscriptionRefresher::MergeOutcome> SubscriptionRefresher::MergeSubscriptionNodesAsync(SubscriptionPtr subscription,
                                                                                                    ServerList nodes)
{
    const auto alive = m_lifetime.alive();
    MergeOutcome outcome;
    const QString id = subscription->Id();
    // Keying and matching the nodes is most of a merge's work, so it runs a
    // slice at a time with the event loop running between; the list is replaced
    // in one step at the end. The new nodes are this refresh's own. The old ones
    // belong to the list, which may change meanwhile (an edit, a removal, another
    // refresh, a latency result): the matches made early are used only when the
    // block is still the same nodes, none of them changed; otherwise the block
    // is matched again at the end, with the keys of the unchanged nodes reused.
    // Either way the result is what a merge done at that moment gives.
    ServerList snapshot;
    // Holds references to the old nodes, so they stay alive while the slices run, even if the list
    // drops them meanwhile.
    for (const ServerPtr& s : *m_list.Servers()) {
        if (s->SubscriptionId() == id)
            snapshot.append(s);
    }
    // An old node is watched from when its key is made: a change after that
    // makes the key stale.
    QSet<const ServerEntry*> changed;
    auto watch = std::make_unique<QObject>(); // its connections go with it, before `changed`

    SliceBudget budget;
    budget.limitItems(MergeSliceSize);
    QStringList oldKeys;
    oldKeys.reserve(snapshot.size());
    QStringList newKeys;
    newKeys.reserve(nodes.size());
    QHash<QString, QList<qsizetype>> queues;
    queues.reserve(snapshot.size());
    QList<qsizetype> matches;
    matches.reserve(nodes.size());
    // The same steps as MatchNodes, each node a unit of work.
    for (int phase = 0; phase < 4; ++phase) {
        // Even phases walk the old nodes, odd ones the new: key old, key new, queue old, match
        // new. With 200 old and 250 new nodes the counts are 200, 250, 200, 250. Each phase needs
        // the complete result of those before it.
        const qsizetype count = phase % 2 == 0 ? snapshot.size() : nodes.size();
        for (qsizetype i = 0; i < count; ++i) {
            if (budget.itemDone()) {
                co_await EventLoopYield::endSlice(budget);
                // Every resume has to check this first, since m_list belongs to this object.
                if (!alive)
                    co_return outcome;
                // The subscription was removed while the loop waited. The outcome stays unmerged,
                // and the list is not touched.
                if (!m_list.IsKnownSubscription(subscription)) {
                    co_await releaseInSlices(std::move(nodes));
                    co_return outcome;
                }
            }
            switch (phase) {
            case 0: {
                const ServerEntry* entry = snapshot[i].get();
                // The connection comes before the key is built, and there is no wait between the
                // two, so no change on this thread can slip in unnoticed.
                QObject::connect(entry, &ObservableObject::propertyChanged, watch.get(), [&changed, entry]() { changed.insert(entry); });
                oldKeys.append(BuildNodeIdentityKey(*entry));
                break;
            }
            case 1:
                newKeys.append(BuildNodeIdentityKey(*nodes[i]));
                break;
            case 2:
                queues[oldKeys[i]].append(i);
                break;
            default: {
                auto it = queues.find(newKeys[i]);
                matches.append(it == queues.end() || it->isEmpty() ? -1 : it->takeFirst());
                break;
            }
            }
        }
    }

    // From here to the replacement there is no wait, so the list cannot change on this thread
    // between this second look and ReplaceSubscriptionNodes.
    ServerList oldNodes;
    for (const ServerPtr& s : *m_list.Servers()) {
        if (s->SubscriptionId() == id)
            oldNodes.append(s);
    }
    // The comparison covers order as well as content: the early matches are positions in the
    // snapshot, so even a mere reordering makes them useless.
    if (oldNodes != snapshot || !changed.isEmpty()) {
        QHash<const ServerEntry*, qsizetype> place;
        place.reserve(snapshot.size());
        for (qsizetype i = 0; i < snapshot.size(); ++i)
            place.insert(snapshot[i].get(), i);
        QStringList keys;
        keys.reserve(oldNodes.size());
        for (const ServerPtr& s : std::as_const(oldNodes)) {
            const auto at = place.constFind(s.get());
            // A key is reused only for a node that was in the snapshot and has reported no change
            // since. Nodes that are new to the block or edited get a fresh key.
            keys.append(at != place.constEnd() && !changed.contains(s.get()) ? oldKeys[*at] : BuildNodeIdentityKey(*s));
        }
        matches = MatchNodes(keys, newKeys);
    }
    // Taken before ApplyMatches and the replacement, while the old block is still whole.
    const bool hadRunning = std::any_of(oldNodes.begin(), oldNodes.end(), [](const ServerPtr& s) { return s->IsActive(); });
    ServerList merged = ApplyMatches(oldNodes, nodes, matches);
    m_list.ReplaceSubscriptionNodes(oldNodes, merged);
    subscription->SetLastUpdated(DateTimeOffset::Now());
    subscription->SetLastError(std::nullopt);
    const ServerList& servers = m_list.Servers()->items();
    outcome.merged = true;
    // True only if this block held the active node, the proxy is still running and no server in
    // the whole list is active now. A running node that was matched keeps its object and its
    // active state, so it does not count as vanished.
    outcome.runningVanished = hadRunning && m_list.IsProxyRunning()
        && std::none_of(servers.begin(), servers.end(), [](const ServerPtr& s) { return s->IsActive(); });
    // Has to be read here, before the clean-up below empties the merged list.
    outcome.firstNewNode = merged.isEmpty() ? nullptr : merged.first();

    // What the merge lets go of is freed in later turns of the event loop: the
    // watch and the keys in one, the nodes that left the list a slice at a time
    // (thousands of records freed at once would be a stall of their own).
    co_await AsyncTasks::yieldToEventLoop();
    // The connections write into the set of changed nodes, so they go before the set is cleared.
    // From the wait above onwards only locals are used, which is why no alive check is needed.
    watch.reset();
    changed = {};
    oldKeys = {};
    newKeys = {};
    queues = {};
    matches = {};
    // A node held by several of these lists, or still in the server list,
    // costs only a count here; a slice frees at most its size of records.
    ServerList released;
    released.reserve(merged.size() + snapshot.size() + oldNodes.size() + nodes.size());
    for (ServerList* from : {&merged, &snapshot, &oldNodes, &nodes}) {
        // Moving the pointers into one list leaves the reference counts as they are, so nothing is
        // freed in this loop; that happens slice by slice afterwards.
        for (ServerPtr& s : *from)
            released.append(std::move(s));
        *from = {};
    }
    co_await releaseInSlices(std::move(released));
    co_return outcome;
}

// ---------------------------------------------------------------------------
// Refresh

QCoro::Task<QString> SubscriptionRefresher::RefreshSubscriptionAsync(SubscriptionPtr subscription)
{
    const auto alive = m_lifetime.alive();
    // Set before the first wait, so the entry shows as busy as soon as the call is made. The
    // attempt time is noted at the start and so counts for failed refreshes too.
    subscription->SetIsBusy(true);
    subscription->SetLastRefreshAttempt(DateTimeOffset::UtcNow());
    QString fetchedUrl = subscription->urlText();
    std::exception_ptr failure;
    try {
        SubscriptionNodesResult result = co_await FetchSubscriptionNodesAsync(subscription);
        // If the address was edited during the download, the result belongs to the old one and is
        // thrown away along with its usage figures. The loop repeats until a fetch ends with the
        // address it began with.
        while (alive && subscription->urlText() != fetchedUrl) {
            fetchedUrl = subscription->urlText();
            subscription->SetUsage(SubscriptionUserInfo());
            result = co_await FetchSubscriptionNodesAsync(subscription);
        }
        // The alive test comes first because m_list can be reached only through this object. A
        // subscription removed during the download gets neither nodes nor an error.
        if (alive && m_list.IsKnownSubscription(subscription)) {
            if (!result.Nodes) {
                subscription->SetLastError(
                    Loc::Format(QStringLiteral("Subscription_UpdateFailed"), {QVariant(result.Error.value_or(QString()))}));
            } else {
                const MergeOutcome outcome = co_await MergeSubscriptionNodesAsync(subscription, std::move(*result.Nodes));
                if (alive && outcome.merged) {
                    co_await m_list.SaveAsync();
                    if (alive && outcome.runningVanished && m_switchServerCallback && outcome.firstNewNode) {
                        m_list.SetSelectedServer(outcome.firstNewNode);
                        // The local copy keeps the callable alive until its task is done, even if
                        // the member is replaced or this object goes away in the meantime.
                        std::function<QCoro::Task<void>()> switchServer = m_switchServerCallback;
                        co_await switchServer();
                    }
                }
            }
        }
    } catch (...) {
        // Kept rather than handled here: C++ allows no co_await inside a catch block, and the
        // entry still has to be stored and released from its busy state before the error goes on.
        failure = std::current_exception();
    }
    if (alive && m_list.IsKnownSubscription(subscription)) {
        try {
            // Runs after success and failure alike, so the attempt time, error text and usage
            // reach the settings.
            co_await UpsertSubscriptionAsync(subscription);
        } catch (...) {
            // The first error wins; a failed store does not hide the reason the refresh broke
            // down.
            if (!failure)
                failure = std::current_exception();
        }
    }
    // The entry is the caller's as much as the list's: it stops being busy
    // whether or not the list is still there.
    subscription->SetIsBusy(false);
    if (failure)
        std::rethrow_exception(failure);
    // The caller compares this address with the current one to notice an edit made after the
    // download loop, during the merge or a save.
    co_return fetchedUrl;
}

QCoro::Task<void> SubscriptionRefresher::RunRefreshItem(SubscriptionPtr subscription)
{
    const auto alive = m_lifetime.alive();
    std::optional<QString> keptUrl;
    bool failed = false;
    try {
        keptUrl = co_await RefreshSubscriptionAsync(subscription);
    } catch (const std::exception& e) {
        failed = true;
        subscription->SetLastError(Loc::Format(QStringLiteral("Subscription_UpdateFailed"), {QVariant(QString::fromUtf8(e.what()))}));
    }
    // The error text was set after RefreshSubscriptionAsync had done its own store, so the entry
    // is written once more. The flag carries the failure out of the handler, where waiting is not
    // allowed.
    if (failed) {
        if (alive && m_list.IsKnownSubscription(subscription)) {
            try {
                co_await UpsertSubscriptionAsync(subscription);
            } catch (const std::exception& again) {
                qCWarning(lcViewModels) << "Cannot store the failed subscription:" << again.what();
            }
        }
    }
    if (!alive)
        co_return;
    // Must happen before the follow-up below: RefreshSubscriptionsAsync skips an id that is still
    // marked as in flight. The follow-up is detached, so this item ends without waiting for it.
    m_inFlightSubscriptionIds.remove(subscription->Id());
    if (keptUrl && *keptUrl != subscription->urlText() && m_list.IsKnownSubscription(subscription))
        AsyncTasks::detach(CarryMissedUrlEditAsync(subscription), QStringLiteral("Refresh after a URL edit"));
}

QCoro::Task<void> SubscriptionRefresher::RefreshSubscriptionsAsync(QList<SubscriptionPtr> subscriptions, ProgressCallback progress)
{
    const int total = int(subscriptions.size());
    QList<SubscriptionPtr> accepted;
    for (const SubscriptionPtr& s : subscriptions) {
        // The id is marked at once, so a subscription that appears twice in the list, or is being
        // refreshed by another call, is accepted only once.
        if (!m_inFlightSubscriptionIds.contains(s->Id())) {
            m_inFlightSubscriptionIds.insert(s->Id());
            accepted.append(s);
        }
    }
    // Skipped entries count as done from the start. With 5 requested and 2 skipped, progress
    // begins at 2 of 5 and the first finished item reports 3 of 5.
    const int skipped = total - int(accepted.size());
    if (skipped > 0 && progress)
        progress(skipped, total);
    if (accepted.isEmpty() || m_isDisposed)
        co_return;
    // The runner calls back for items it starts later, after waits of its own.
    SubscriptionRefreshBatchRunner::Refresh<SubscriptionPtr> refresh = [this, alive = m_lifetime.alive()](const SubscriptionPtr& s) {
        if (!alive)
            return []() -> QCoro::Task<void> { co_return; }();
        return RunRefreshItem(s);
    };
    SubscriptionRefreshBatchRunner::ProgressCallback onProgress;
    if (progress) {
        // Captures by value, because the runner calls it over the course of the batch. The
        // runner's own total is ignored, since it covers only the accepted items.
        onProgress = [progress, skipped, total](int done, int) { progress(done + skipped, total); };
    }
    SubscriptionRefreshBatchRunner::ErrorCallback<SubscriptionPtr> noErrorCallback;
    std::optional<QList<SubscriptionPtr>> source = accepted;
    QCoro::Task<void> run = m_batchRunner->RunAsync<SubscriptionPtr>(std::move(source), std::move(refresh), std::move(noErrorCallback),
                                                                     std::move(onProgress));
    co_await std::move(run);
}

QCoro::Task<void> SubscriptionRefresher::CarryMissedUrlEditAsync(SubscriptionPtr subscription)
{
    // The figures belong to the previous address, so they are cleared before the new one answers.
    subscription->SetUsage(SubscriptionUserInfo());
    try {
        QList<SubscriptionPtr> one{subscription};
        co_await RefreshSubscriptionsAsync(std::move(one), {});
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "The refresh after a URL edit failed:" << e.what();
    }
}

QCoro::Task<void> SubscriptionRefresher::RefreshDueSubscriptionsAsync(DateTimeOffset now)
{
    // Due refreshes run only while the proxy does, and one pass at a time: a call that comes
    // during a pass returns without queuing anything.
    if (m_isDisposed || m_isDueRefreshRunning || !m_list.IsProxyRunning())
        co_return;
    QList<SubscriptionPtr> due;
    for (const SubscriptionPtr& s : m_list.Subscriptions()) {
        const std::optional<DateTimeOffset> next
            = SubscriptionRefreshSchedule::GetNextRefreshAt(s->AutoRefreshIntervalMinutes(), s->LastRefreshAttempt());
        // Due as soon as the time is reached: a next time of 12:00 is due at exactly 12:00. A
        // subscription without a next time is left out.
        if (next && !(now < *next))
            due.append(s);
    }
    if (due.isEmpty())
        co_return;
    const auto alive = m_lifetime.alive();
    m_isDueRefreshRunning = true;
    std::exception_ptr failure;
    try {
        co_await RefreshSubscriptionsAsync(due, {});
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag is lowered on failure as well, otherwise no later pass would start; it is left
    // alone if this object is gone.
    if (alive)
        m_isDueRefreshRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> SubscriptionRefresher::InitializeSubscriptionRefreshSchedulesAsync(DateTimeOffset now)
{
    QList<SubscriptionPtr> noted;
    // All entries are stamped in one go, without a wait, and stored afterwards from a list of
    // their own, because the subscriptions may change while a store is awaited.
    for (const SubscriptionPtr& s : m_list.Subscriptions()) {
        if (s->AutoRefreshIntervalMinutes() > 0 && !s->LastRefreshAttempt()) {
            s->SetLastRefreshAttempt(now);
            noted.append(s);
        }
    }
    const auto alive = m_lifetime.alive();
    for (const SubscriptionPtr& s : std::as_const(noted)) {
        if (!alive)
            co_return;
        // Each store is guarded on its own, so one that fails does not keep the remaining
        // schedules from being written.
        try {
            co_await UpsertSubscriptionAsync(s);
        } catch (const std::exception& e) {
            qCWarning(lcViewModels) << "Cannot store a subscription's schedule:" << e.what();
        }
    }
}

// ---------------------------------------------------------------------------
// Subscriptions in the settings

SubscriptionRefresher::SubscriptionPtr SubscriptionRefresher::CloneForPersistence(const SubscriptionEntry& s)
{
    // A separate object keeps later edits of the live entry out of the settings. The fields are
    // listed by hand, so a new one that should persist has to be added here; the busy state is
    // left out, as it means nothing after a restart.
    auto copy = std::make_shared<SubscriptionEntry>();
    copy->SetId(s.Id());
    copy->SetName(s.Name());
    copy->SetUrl(s.Url());
    copy->SetLastUpdated(s.LastUpdated());
    copy->SetLastError(s.LastError());
    copy->SetUsage(s.Usage());
    copy->SetAutoRefreshIntervalMinutes(s.AutoRefreshIntervalMinutes());
    copy->SetLastRefreshAttempt(s.LastRefreshAttempt());
    return copy;
}

// These two touch nothing of this object after their first wait: the store and
// the lock are held here, the entry is copied before the write.
QCoro::Task<void> SubscriptionRefresher::UpsertSubscriptionAsync(SubscriptionPtr subscription)
{
    SettingsService* store = &m_settings;
    std::shared_ptr<AsyncMutex> lock = m_subscriptionSettingsLock;
    // The lock spans load, change and save. Without it two subscriptions finishing together could
    // both load the same settings, and the later save would undo the earlier one.
    AsyncMutex::Guard guard = co_await lock->lockAsync();
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!settings->Subscriptions)
        settings->Subscriptions.emplace();
    // Copied after the waits for the lock and the load, so the values stored are those of this
    // moment rather than of the call.
    SubscriptionPtr copy = CloneForPersistence(*subscription);
    bool replaced = false;
    for (SubscriptionPtr& s : *settings->Subscriptions) {
        if (s->Id() == subscription->Id()) {
            s = copy;
            replaced = true;
            break;
        }
    }
    // An id not found in the settings is added at the end, so the same call serves new and known
    // subscriptions.
    if (!replaced)
        settings->Subscriptions->append(copy);
    // A refused save is only logged; callers see an exception only if the store throws one.
    if (!co_await store->SaveSettingsAsync(settings))
        qCWarning(lcViewModels) << "The settings store refused to save a subscription";
}

QCoro::Task<void> SubscriptionRefresher::RemoveSubscriptionAsync(QString id)
{
    SettingsService* store = &m_settings;
    std::shared_ptr<AsyncMutex> lock = m_subscriptionSettingsLock;
    // The same lock as in UpsertSubscriptionAsync, so a removal and an update cannot overwrite
    // each other's result.
    AsyncMutex::Guard guard = co_await lock->lockAsync();
    std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
    if (!settings->Subscriptions)
        co_return;
    settings->Subscriptions->removeIf([&](const SubscriptionPtr& s) { return s->Id() == id; });
    // An empty list is stored as no list at all; UpsertSubscriptionAsync creates it again when
    // needed.
    if (settings->Subscriptions->isEmpty())
        settings->Subscriptions.reset();
    if (!co_await store->SaveSettingsAsync(settings))
        qCWarning(lcViewModels) << "The settings store refused to save the removal of a subscription";
}
