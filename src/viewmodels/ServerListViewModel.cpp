/*
 * Holds the server list and derives from it the group chips, the filtered and sorted visible rows
 * and the selection, and it carries out the user's edits. A change of m_servers rebuilds the chips
 * and then the rows, while a BulkEdit holds these rebuilds back until several changes are done.
 * Coroutines that touch the view model after waiting take a token of its lifetime first and check
 * it after the wait. List saves take turns under one lock. Downloads and merges go through
 * m_refresher and measurements through m_latencyBatch.
 */
#include "viewmodels/ServerListViewModel.h"

#include "links/NodeLinkParser.h"
#include "links/NodeLinkSerializer.h"
#include "models/AppSettings.h"
#include "models/AsyncRelayCommand.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "storage/ProtocolColorStore.h"
#include "storage/SettingsService.h"
#include "system/Loc.h"
#include "util/Guid.h"
#include "util/TextRules.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IDialogService.h"
#include "viewmodels/IEditorViewModels.h"
#include "viewmodels/ILatencyProber.h"
#include "viewmodels/IRealLatencyProber.h"
#include "viewmodels/LatencyBatch.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/ObservableListModel.h"
#include "viewmodels/ReorderableListModel.h"
#include "viewmodels/SubscriptionHttpClient.h"
#include "viewmodels/SubscriptionRefresher.h"
#include "viewmodels/SubscriptionUserInfoParser.h"
#include "viewmodels/ViewModelsLog.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

bool isBlank(const QString& text)
{
    return TextRules::IsWhiteSpaceOnly(text);
}

// Null stands for "nothing selected", so that state can be compared and stored like an id.
NullableString idOf(const std::shared_ptr<ServerEntry>& server)
{
    if (!server)
        return std::nullopt;
    return server->Id();
}

} // namespace

// Sets IsBulkEditing while alive; on the way out, also after a failure, clears it,
// rebuilds when asked and raises "CanRunSelectedServer".
class ServerListViewModel::BulkEdit
{
public:
    // The flag is a plain bool and no counter, so two of these must not overlap on one owner: the
    // first to end would switch the rebuilds on again for the other.
    BulkEdit(ServerListViewModel* owner, bool rebuild) : m_owner(owner), m_rebuild(rebuild) { m_owner->m_isBulkEditing = true; }
    ~BulkEdit()
    {
        m_owner->m_isBulkEditing = false;
        if (m_rebuild)
            m_owner->RebuildAll();
        // OnServersCollectionChanged raises this name otherwise, but it returned early for the
        // changes made during the bulk edit.
        m_owner->Raise("CanRunSelectedServer");
    }
    // A copy would end the bulk edit a second time.
    BulkEdit(const BulkEdit&) = delete;
    BulkEdit& operator=(const BulkEdit&) = delete;

private:
    // A raw pointer that the destructor uses, so a BulkEdit must end before its coroutine waits
    // again. The callers close its block first.
    ServerListViewModel* m_owner;
    bool m_rebuild;
};

ServerListViewModel::ServerListViewModel(IDialogService& dialogs, SettingsService& settings, ILatencyProber* latencyProber,
                                         IRealLatencyProber* realLatencyProber, std::shared_ptr<IEditorViewModels> editors, QObject* parent)
    : ObservableObject(parent)
    , m_dialogs(dialogs)
    , m_settings(settings)
    , m_latencyProber(latencyProber)
    , m_realLatencyProber(realLatencyProber)
    , m_editors(std::move(editors))
    , m_latencyTestMode(QStringLiteral("real"))
    , m_latencyBatch(std::make_unique<LatencyBatch>(latencyProber, realLatencyProber))
    , m_refresher(std::make_unique<SubscriptionRefresher>(*this, settings))
{
    m_servers = new ObservableList<ServerPtr>(this);
    m_serversConnection = connect(m_servers, &ObservableListBase::changed, this, &ServerListViewModel::OnServersCollectionChanged);
    m_visibleServersConnection
        = connect(&m_visibleServers, &ObservableListBase::changed, this, &ServerListViewModel::OnVisibleServersChanged);
    Raise("CanRunSelectedServer");
    // No chip exists yet; RebuildGroupedView treats a missing chip like the one for all servers.
    RebuildGroupedView();
    // The event is static and can outlive this object, so the callback holds a guarded pointer,
    // which Qt sets to null when the object is destroyed.
    QPointer<ServerListViewModel> self(this);
    m_colorsToken = ProtocolColorStore::ColorsChanged.Subscribe([self]() {
        if (!self)
            return;
        // The protocol text itself stays the same; announcing it makes bindings that read it
        // evaluate again and so pick up the new colour.
        for (const ServerPtr& server : *self->m_servers)
            server->RaisePropertyChanged(QStringLiteral("Protocol"));
    });
}

ServerListViewModel::~ServerListViewModel()
{
    // Dispose may have been called before; its flag then makes this call do nothing.
    Dispose();
}

void ServerListViewModel::Dispose()
{
    if (m_isDisposed)
        return;
    m_isDisposed = true;
    ProtocolColorStore::ColorsChanged.Unsubscribe(m_colorsToken);
    disconnect(m_serversConnection);
    for (const QMetaObject::Connection& c : std::as_const(m_selectedServerConnections))
        disconnect(c);
    m_selectedServerConnections.clear();
    m_refresher->Dispose();
}

// Announces computed properties, which have no setter that would do it for them.
void ServerListViewModel::Raise(const char* name)
{
    OnPropertyChanged(QString::fromLatin1(name));
}

// ---------------------------------------------------------------------------
// Properties

void ServerListViewModel::SetSelectedChip(ChipPtr chip)
{
    // Static, so the names are built once and shared by all instances; the setters below do the
    // same.
    static const PropertyNames names("SelectedChip");
    SetProperty(m_selectedChip, std::move(chip), names, [this]() { OnSelectedChipChanged(); });
}

// Finds the shared chip for the view's raw pointer by address. A chip that a rebuild has replaced
// meanwhile matches nothing and leaves the selection alone; only null clears it.
void ServerListViewModel::setSelectedChipObject(ServerGroupChip* chip)
{
    for (const ChipPtr& c : m_groupChips) {
        if (c.get() == chip) {
            SetSelectedChip(c);
            return;
        }
    }
    if (!chip)
        SetSelectedChip(nullptr);
}

void ServerListViewModel::SetSearchQuery(const QString& value)
{
    static const PropertyNames names("SearchQuery");
    // A query searches all servers, so it switches to the chip for all of them, and that change
    // rebuilds the rows. SelectAllGroup returns false when this chip is selected already or does
    // not exist, and then the rebuild has to be made here.
    SetProperty(m_searchQuery, value, names, [this]() {
        if (isBlank(m_searchQuery)) {
            RebuildGroupedView();
        } else if (!SelectAllGroup()) {
            RebuildGroupedView();
        }
    });
}

void ServerListViewModel::SetSortMode(ServerSortMode value)
{
    static const PropertyNames names("SortMode");
    SetProperty(m_sortMode, value, names, [this]() { OnSortModeChanged(); });
}

void ServerListViewModel::SetSelectedServer(ServerPtr server)
{
    static const PropertyNames names("SelectedServer");
    const ServerPtr previous = m_selectedServer;
    SetProperty(m_selectedServer, std::move(server), names, [this, &previous]() { OnSelectedServerChanged(previous); });
}

// Null or an unknown pointer gives null from FindServer and so clears the selection.
void ServerListViewModel::setSelectedServerObject(ServerEntry* server)
{
    SetSelectedServer(FindServer(server));
}

void ServerListViewModel::SetIsFilterPanelOpen(bool value)
{
    static const PropertyNames names("IsFilterPanelOpen", {"IsFilterBarVisible"});
    SetProperty(m_isFilterPanelOpen, value, names);
}

void ServerListViewModel::SetIsProxyRunning(bool value)
{
    static const PropertyNames names("IsProxyRunning");
    // An active server counts as locked only while the proxy runs, so the permissions to edit and
    // remove change together with this flag.
    SetProperty(m_isProxyRunning, value, names, [this]() {
        NotifyServerActionStateChanged();
        if (m_sortMode == ServerSortMode::Active)
            RebuildGroupedView();
    });
}

void ServerListViewModel::SetIsTestingLatencies(bool value)
{
    static const PropertyNames names("IsTestingLatencies");
    SetProperty(m_isTestingLatencies, value, names);
}

void ServerListViewModel::SetLatencyTestMode(const QString& value)
{
    static const PropertyNames names("LatencyTestMode");
    SetProperty(m_latencyTestMode, value, names);
}

// False is ignored here and in the three setters below: switching one mode off does not say which
// one takes its place.
void ServerListViewModel::SetIsSortDefault(bool value)
{
    if (value)
        SetSortMode(ServerSortMode::Default);
}

void ServerListViewModel::SetIsSortActive(bool value)
{
    if (value)
        SetSortMode(ServerSortMode::Active);
}

void ServerListViewModel::SetIsSortProtocol(bool value)
{
    if (value)
        SetSortMode(ServerSortMode::Protocol);
}

void ServerListViewModel::SetIsSortLatency(bool value)
{
    if (value)
        SetSortMode(ServerSortMode::Latency);
}

// False without a chip, too. When this turns false while the Active order is in use,
// OnSelectedChipChanged falls back to the default order.
bool ServerListViewModel::CanSortByActive() const
{
    return m_selectedChip && m_selectedChip->Kind() == ServerGroupChipKind::All;
}

// A failed measurement counts as well, because it is stored as -1 and not as a missing value.
bool ServerListViewModel::CanSortByLatency() const
{
    return std::any_of(m_servers->begin(), m_servers->end(), [](const ServerPtr& s) { return s->LatencyMs().has_value(); });
}

// A row can be dragged only where the rows stand in the list's own order: no query, default
// sorting, at least two rows and no multiple selection. A chip may hide servers, since
// SaveOrderAsync maps the visible rows back to their places in the full list.
bool ServerListViewModel::CanReorderInCurrentChip() const
{
    return isBlank(m_searchQuery) && m_sortMode == ServerSortMode::Default && m_visibleServers.count() > 1 && m_selectedServers.size() <= 1;
}

int ServerListViewModel::SelectedServerCount() const
{
    if (!m_selectedServers.isEmpty())
        return int(m_selectedServers.size());
    return m_selectedServer ? 1 : 0;
}

// Looks at the primary server only; HasLockedSelectedServer looks at the whole multiple selection.
bool ServerListViewModel::IsSelectedServerLocked() const
{
    return m_isProxyRunning && m_selectedServer && m_selectedServer->IsActive();
}

// One active server among the selected ones is enough to lock them all against removal.
bool ServerListViewModel::HasLockedSelectedServer() const
{
    if (!m_isProxyRunning)
        return false;
    if (!m_selectedServers.isEmpty())
        return std::any_of(m_selectedServers.begin(), m_selectedServers.end(), [](const ServerPtr& s) { return s->IsActive(); });
    return m_selectedServer && m_selectedServer->IsActive();
}

// Fewer than two, not exactly one: with an empty multiple selection the primary server can still
// be edited.
bool ServerListViewModel::CanEditSelectedServer() const
{
    return m_selectedServer && m_selectedServers.size() < 2 && !IsSelectedServerLocked();
}

bool ServerListViewModel::CanRemoveSelectedServer() const
{
    return SelectedServerCount() > 0 && !HasLockedSelectedServer();
}

QAbstractItemModel* ServerListViewModel::serversModel()
{
    if (!m_serversModel)
        m_serversModel = new ObservableListModel(m_servers, this);
    return m_serversModel;
}

QAbstractItemModel* ServerListViewModel::visibleServersModel()
{
    if (!m_visibleServersModel) {
        // The callback brings a drag in the view to MoveVisibleServer, so the rules for reordering
        // and the save stay in this class.
        m_visibleServersModel = new ReorderableListModel(
            &m_visibleServers, [this](int from, int to) { return MoveVisibleServer(from, to); }, this);
        // The selection's rows are told after the model has told its views of
        // the change: a view that takes a row then already has the new rows.
        disconnect(m_visibleServersConnection);
        // Qt calls the slots of a signal in the order they were connected, so connecting again
        // puts this handler behind the model's.
        m_visibleServersConnection
            = connect(&m_visibleServers, &ObservableListBase::changed, this, &ServerListViewModel::OnVisibleServersChanged);
    }
    return m_visibleServersModel;
}

// Turns rows of the visible list into servers and makes them the selection; no usable row clears
// it.
void ServerListViewModel::setSelectedRows(const QList<int>& visibleRows)
{
    ServerList servers;
    servers.reserve(visibleRows.size());
    for (int row : visibleRows) {
        // Rows outside the list are skipped, so a view with outdated row numbers does no harm
        // here.
        if (row >= 0 && row < m_visibleServers.count())
            servers.append(m_visibleServers.at(row));
    }
    // The primary server stays when it is among the rows, otherwise the first row's server takes
    // over. With B as primary, the rows A, B, C keep B, while the rows A, C make it A.
    const ServerPtr primary = servers.isEmpty() ? nullptr : (servers.contains(m_selectedServer) ? m_selectedServer : servers.first());
    // This order is needed: a change of the primary server reduces the multiple selection to that
    // one server, so the full set has to be applied afterwards.
    SetSelectedServer(primary);
    SetSelectedServers(servers);
}

int ServerListViewModel::visibleIndexOf(QObject* server) const
{
    if (!server)
        return -1;
    const QList<ServerPtr>& visible = m_visibleServers.items();
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (visible[i].get() == server)
            return int(i);
    }
    return -1;
}

// A click on a row: toggle adds or removes it, extend selects the range from the current row, and
// neither selects it alone. Toggle wins when both are set, and extend without a current row acts
// like a plain click. The range works in both directions: from current row 5, a click on row 2
// selects 2, 3, 4 and 5.
void ServerListViewModel::selectRow(int row, bool toggle, bool extend)
{
    if (row < 0 || row >= m_visibleServers.count())
        return;
    QList<int> rows;
    if (toggle) {
        // Toggling off the last selected row leaves no rows, and setSelectedRows then clears the
        // selection.
        rows = m_selectedRows;
        if (!rows.removeOne(row))
            rows.append(row);
    } else if (extend && m_currentRow >= 0) {
        for (int i = std::min(m_currentRow, row); i <= std::max(m_currentRow, row); ++i)
            rows.append(i);
    } else {
        rows = {row};
    }
    // Sorted, so that setSelectedRows takes the topmost row when it has to choose a new primary
    // server.
    std::sort(rows.begin(), rows.end());
    const ServerPtr clicked = m_visibleServers.at(row);
    // Compared below to see whether the click moved the primary server. If row 0 is primary and a
    // toggle adds row 3, row 0 stays primary but row 3 becomes the anchor, so a following extend
    // to row 5 selects 3 to 5.
    const ServerPtr selectedBefore = m_selectedServer;
    setSelectedRows(rows);
    // A click that moved SelectedServer ranges from there on, as the list's
    // current row follows SelectedServer.
    m_anchorServer = m_selectedServer == selectedBefore ? clicked : nullptr;
    // setSelectedRows ran this already, but with the anchor as it was before; the current row
    // depends on the new one.
    UpdateSelectedRows();
}

// Once a view is bound, a selected server that a filter hides is deselected in
// OnVisibleServersChanged. Before that, the selection survives the filter.
void ServerListViewModel::bindListView()
{
    m_isListViewBound = true;
}

void ServerListViewModel::OnVisibleServersChanged(const ListChange& change)
{
    // A range must not start from a row of the former list, so it goes back to starting at the
    // primary server.
    m_anchorServer.reset();
    if (change.action == ListChange::Action::Reset) {
        if (m_isListViewBound && m_selectedServer && !m_visibleServers.contains(m_selectedServer))
            SetSelectedServer(nullptr);
        // Sent before the row numbers are computed again, so listeners learn of the new rows
        // before they hear of a changed selection within them.
        emit visibleServersReplaced();
    }
    UpdateSelectedRows();
}

// Translates the selected servers into row numbers. A server without a visible row is left out
// here but stays selected, and a signal goes out only when the numbers really differ.
void ServerListViewModel::UpdateSelectedRows()
{
    QList<int> rows;
    const ServerList selected = GetSelectedServersSnapshot();
    for (const ServerPtr& s : selected) {
        const int row = int(m_visibleServers.items().indexOf(s));
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    // The anchor, when there is one, stands for the current row in place of the primary server.
    const ServerPtr& current = m_anchorServer ? m_anchorServer : m_selectedServer;
    const int currentRow = current ? int(m_visibleServers.items().indexOf(current)) : -1;
    if (rows != m_selectedRows) {
        // Stored before the signal, so that a slot reading the property gets the new rows.
        m_selectedRows = rows;
        emit selectedRowsChanged();
    }
    if (currentRow != m_currentRow) {
        m_currentRow = currentRow;
        emit currentRowChanged();
    }
}

// An unnamed server gives an empty entry instead of being skipped, so a position in this list is
// also the index that selectServerAt expects.
QStringList ServerListViewModel::serverNames() const
{
    QStringList names;
    names.reserve(m_servers->count());
    for (const ServerPtr& s : *m_servers)
        names.append(s->Name().value_or(QString()));
    return names;
}

// An index out of range leaves the selection alone and returns an empty text, as an unnamed server
// does.
QString ServerListViewModel::selectServerAt(int index)
{
    if (index < 0 || index >= m_servers->count())
        return QString();
    const ServerPtr server = m_servers->at(index);
    SetSelectedServer(server);
    return server->Name().value_or(QString());
}

// Returns the number of suggestions; empty text has none.
int ServerListViewModel::updateSearchSuggestions(const QString& text)
{
    if (text.isEmpty()) {
        m_searchSuggestions.clear();
        return 0;
    }
    m_searchSuggestions.reset(SearchServers(text));
    return m_searchSuggestions.count();
}

QAbstractItemModel* ServerListViewModel::searchSuggestionsModel()
{
    // Presented like the visible list: a new answer refreshes the rows on screen.
    if (!m_searchSuggestionsModel)
        m_searchSuggestionsModel = new ReorderableListModel(&m_searchSuggestions, {}, this);
    return m_searchSuggestionsModel;
}

QString ServerListViewModel::selectSuggestion(int row)
{
    if (row < 0 || row >= m_searchSuggestions.count())
        return QString();
    const ServerPtr server = m_searchSuggestions.at(row);
    // The list may have lost it since the suggestions were made (a refresh, a removal).
    if (!m_servers->contains(server))
        return QString();
    SetSelectedServer(server);
    return server->Name().value_or(QString());
}

void ServerListViewModel::saveOrder()
{
    AsyncTasks::detach(SaveOrderAsync(), QStringLiteral("Save of the list order after a drag"));
}

// Moves the row in the visible list only; SaveOrderAsync then carries the order over into the full
// list. The save is started even when the move was refused, and the result tells whether a row
// moved.
bool ServerListViewModel::MoveVisibleServer(int from, int to)
{
    const int n = m_visibleServers.count();
    bool moved = false;
    if (CanReorderInCurrentChip() && from >= 0 && from < n && to >= 0 && to < n && from != to) {
        m_visibleServers.move(from, to);
        moved = true;
    }
    saveOrder();
    return moved;
}

QAbstractItemModel* ServerListViewModel::groupChipsModel()
{
    if (!m_groupChipsModel)
        m_groupChipsModel = new ObservableListModel(&m_groupChips, this);
    return m_groupChipsModel;
}

// ---------------------------------------------------------------------------
// Rules

bool ServerListViewModel::CanRunServer(const ServerPtr& server) const
{
    if (!server)
        return false;
    // The checks below concern chains only.
    if (!server->IsChain())
        return true;
    // Each end of a chain has to be a server of the list that is not a chain itself, so chains
    // cannot be nested.
    auto resolvable = [this](const NullableString& id) {
        if (TextRules::IsNullOrWhiteSpace(id))
            return false;
        return std::any_of(m_servers->begin(), m_servers->end(), [&](const ServerPtr& s) { return !s->IsChain() && s->Id() == *id; });
    };
    const NullableString& entry = server->ChainEntryServerId();
    const NullableString& exit = server->ChainExitServerId();
    // The ids may be dereferenced at the end because resolvable has already rejected null for
    // both.
    return resolvable(entry) && resolvable(exit) && *entry != *exit;
}

QString ServerListViewModel::SubscriptionLabel(const SubscriptionEntry* subscription)
{
    if (subscription && !TextRules::IsNullOrWhiteSpace(subscription->Name()))
        return *subscription->Name();
    return Loc::GetString(QStringLiteral("ServerList_UnnamedSub"));
}

// A server without an id is ungrouped, and one whose subscription is not known gets the orphan
// text. RebuildGroupChips uses the same texts, so a label and its chip agree.
QString ServerListViewModel::GetGroupDisplayName(const ServerPtr& server) const
{
    if (!server)
        return QString();
    const NullableString& subscriptionId = server->SubscriptionId();
    if (TextRules::IsNullOrEmpty(subscriptionId))
        return Loc::GetString(QStringLiteral("ServerList_Ungrouped"));
    for (const SubscriptionPtr& s : m_subscriptions) {
        if (s->Id() == *subscriptionId)
            return SubscriptionLabel(s.get());
    }
    return Loc::GetString(QStringLiteral("ServerList_OrphanSub"));
}

// Searches the full list whatever chip or sort mode is in use; the matches keep the order of the
// list.
ServerListViewModel::ServerList ServerListViewModel::SearchServers(const QString& text) const
{
    ServerList found;
    const QList<ServerPtr>& servers = m_servers->items();
    // The matcher is shared with RebuildGroupedView, and both pass it positions in m_servers, not
    // positions among the results.
    m_nameSearch.Begin(text, servers.size());
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (m_nameSearch.Matches(i, servers[i]->Name()))
            found.append(servers[i]);
    }
    return found;
}

// Finds the shared pointer that owns a server handed over as a raw one. The argument is only
// compared and never dereferenced, so an outdated address gives null.
ServerListViewModel::ServerPtr ServerListViewModel::FindServer(const ServerEntry* server) const
{
    if (!server)
        return nullptr;
    for (const ServerPtr& s : *m_servers) {
        if (s.get() == server)
            return s;
    }
    // During a bulk edit the rows are not rebuilt yet, so they can still hold a server that
    // m_servers has lost.
    for (const ServerPtr& s : m_visibleServers) {
        if (s.get() == server)
            return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Selection

void ServerListViewModel::SetSelectedServers(const ServerList& servers)
{
    // The old connections go first: a server in both the old and the new selection would otherwise
    // be connected twice and have each change handled twice.
    for (const QMetaObject::Connection& c : std::as_const(m_selectedServerConnections))
        disconnect(c);
    m_selectedServerConnections.clear();
    m_selectedServers = servers;
    for (const ServerPtr& s : std::as_const(m_selectedServers)) {
        if (s)
            m_selectedServerConnections.append(
                connect(s.get(), &ObservableObject::propertyChanged, this, &ServerListViewModel::OnSelectedItemPropertyChanged));
    }
    NotifyServerActionStateChanged();
    UpdateSelectedRows();
}

ServerListViewModel::ServerList ServerListViewModel::GetSelectedServersSnapshot() const
{
    // Without a multiple selection the primary server counts as a selection of one.
    if (!m_selectedServers.isEmpty())
        return m_selectedServers;
    if (m_selectedServer)
        return {m_selectedServer};
    return {};
}

void ServerListViewModel::OnSelectedServerChanged(const ServerPtr& previous)
{
    Q_UNUSED(previous);
    m_anchorServer.reset();
    SetSelectedServers(m_selectedServer ? ServerList{m_selectedServer} : ServerList{});
    // Counts the saves still under way; the Pending guard in PersistSelectedServerIdAsync lowers
    // it again.
    ++m_pendingSelectionSaves;
    // Each save takes over the task of the one before and waits for it, so they run in the order
    // of the selections. Moving from an optional leaves it holding an emptied task, which emplace
    // then replaces.
    std::optional<QCoro::Task<void>> chain = std::move(m_selectionSaveChain);
    m_selectionSaveChain.emplace(PersistSelectedServerIdAsync(std::move(chain), idOf(m_selectedServer)));
}

void ServerListViewModel::OnSelectedItemPropertyChanged(const QString& propertyName)
{
    // Only the chain rules in CanRunServer depend on these properties, so a single name is enough.
    if (propertyName == u"Protocol" || propertyName == u"ChainEntryServerId" || propertyName == u"ChainExitServerId") {
        Raise("CanRunSelectedServer");
    } else if (propertyName == u"IsActive") {
        NotifyServerActionStateChanged();
        // The Active order sorts by this very flag, so the rows have to be arranged anew.
        if (m_sortMode == ServerSortMode::Active)
            RebuildGroupedView();
    }
}

// These values all depend on the selection, the running state or the active flag, so the handlers
// of those changes announce them together.
void ServerListViewModel::NotifyServerActionStateChanged()
{
    for (const char* name : {"IsSelectedServerLocked", "SelectedServerCount", "HasLockedSelectedServer", "CanEditSelectedServer",
                             "CanRemoveSelectedServer", "CanReorderInCurrentChip", "CanRunSelectedServer"})
        Raise(name);
}

// Stores the id of the selected server after the earlier saves have ended. Both arguments are
// taken by value, since the coroutine goes on after its caller has returned; id is the selection
// as it was when the save was queued.
QCoro::Task<void> ServerListViewModel::PersistSelectedServerIdAsync(std::optional<QCoro::Task<void>> previous, NullableString id)
{
    // Taken before the first wait, while the view model surely exists.
    const auto alive = m_lifetime.alive();
    // Counts this save as done on every way out, while the view model lives.
    struct Pending
    {
        ServerListViewModel* owner;
        AsyncTasks::Lifetime::Token alive;
        ~Pending()
        {
            if (alive)
                --owner->m_pendingSelectionSaves;
        }
    } pending{this, alive};

    if (previous) {
        try {
            // The failure of an earlier save is caught here, so that it does not keep this one
            // from running.
            co_await std::move(*previous);
        } catch (const std::exception& e) {
            qCDebug(lcViewModels) << "An earlier save of the selection failed:" << e.what();
        }
    }
    if (!alive)
        co_return;
    // A rebuild in progress may clear and restore the selection; let it finish.
    co_await AsyncTasks::yieldToEventLoop();
    // Skips a selection that has been replaced meanwhile. When A, B and C are selected in one go,
    // the saves of A and B find C selected and stop, and only C is written.
    if (!alive || idOf(m_selectedServer) != id)
        co_return;
    // Taken while the view model lives, because the later steps may use this local variable but
    // not the member.
    SettingsService* store = &m_settings;
    try {
        std::shared_ptr<AppSettings> settings = co_await store->LoadSettingsAsync();
        // An id that is stored already needs no write.
        if (!alive || settings->LastSelectedServerId == id)
            co_return;
        settings->LastSelectedServerId = id;
        co_await store->SaveSettingsAsync(settings);
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "Cannot store the selected server:" << e.what();
    }
}

// True only when the chip really changed, which tells SetSearchQuery that the rows are rebuilt
// already.
bool ServerListViewModel::SelectAllGroup()
{
    const ChipPtr all = AllChip();
    if (!all || m_selectedChip == all)
        return false;
    SetSelectedChip(all);
    return true;
}

// Null until the chips have been built for the first time.
ServerListViewModel::ChipPtr ServerListViewModel::AllChip() const
{
    for (const ChipPtr& chip : m_groupChips) {
        if (chip->Kind() == ServerGroupChipKind::All)
            return chip;
    }
    return nullptr;
}

// Removes the query and the chip filter before selecting, since a hidden server has no row that
// could be revealed. The signal comes last, when the selection and its row numbers are up to date.
void ServerListViewModel::RevealServer(const ServerPtr& server)
{
    if (!m_searchQuery.isEmpty())
        SetSearchQuery(QString());
    SelectAllGroup();
    SetSelectedServer(server);
    emit RevealSelectionRequested();
}

// ---------------------------------------------------------------------------
// Chips, visible list, rebuilds

void ServerListViewModel::OnServersCollectionChanged(const ListChange& change)
{
    // A bulk edit sees to its own rebuild. A move changes neither which servers exist nor how many
    // each chip has, so the chips stay valid.
    if (m_isBulkEditing || change.action == ListChange::Action::Move)
        return;
    RebuildAll();
    Raise("CanRunSelectedServer");
}

void ServerListViewModel::OnSelectedChipChanged()
{
    Raise("CanSortByActive");
    if (m_sortMode == ServerSortMode::Active && !CanSortByActive()) {
        // This change of mode runs OnSortModeChanged, which announces CanReorderInCurrentChip and
        // rebuilds the rows, so nothing is left to do here.
        SetSortMode(ServerSortMode::Default);
        return;
    }
    // RebuildAll rebuilds the rows once, after the chips; doing it here too would filter and sort
    // the whole list twice.
    if (!m_isRebuildingAll)
        RebuildGroupedView();
    Raise("CanReorderInCurrentChip");
}

void ServerListViewModel::OnSortModeChanged()
{
    for (const char* name : {"IsSortDefault", "IsSortActive", "IsSortProtocol", "IsSortLatency", "CanReorderInCurrentChip"})
        Raise(name);
    if (!m_isRebuildingAll)
        RebuildGroupedView();
}

// Rebuilds the chips first and the rows second, because the rows are filtered by the chip that is
// selected in the end.
void ServerListViewModel::RebuildAll()
{
    m_isRebuildingAll = true;
    // Clears the flag after an exception too. If it stayed set, later changes of chip or sort mode
    // would no longer rebuild the rows.
    struct Clear
    {
        bool& flag;
        ~Clear() { flag = false; }
    };
    {
        Clear clear{m_isRebuildingAll};
        // Once the last measured server has left the list, there is nothing to sort by latency.
        if (m_sortMode == ServerSortMode::Latency && !CanSortByLatency())
            SetSortMode(ServerSortMode::Default);
        for (const char* name : {"CanSortByLatency", "IsSortDefault", "IsSortLatency"})
            Raise(name);
        RebuildGroupChips();
    }
    RebuildGroupedView();
}

// Counts the servers of each subscription in one pass and makes the chips in a fixed order: all
// servers, favourites if there are any, the known subscriptions in their own order, orphans in the
// order they first appear, and the ungrouped. A subscription without servers gets no chip.
void ServerListViewModel::RebuildGroupChips()
{
    QHash<QString, int> countBySubscription;
    QStringList firstAppearance;
    bool anyFavorite = false;
    int ungrouped = 0;
    // Servers of one subscription mostly follow each other and share one text
    // of its id: such a run is counted without hashing the id again.
    const QChar* runText = nullptr;
    qsizetype runSize = 0;
    int* runCount = nullptr;
    for (const ServerPtr& s : *m_servers) {
        const NullableString& id = s->SubscriptionId();
        if (TextRules::IsNullOrEmpty(id)) {
            ++ungrouped;
        } else if (runCount && id->constData() == runText && id->size() == runSize) {
            // The same address and length mean the same text here: copies of a QString share one
            // buffer, and the servers in the list keep theirs alive during the loop.
            ++*runCount;
        } else {
            auto it = countBySubscription.find(*id);
            if (it == countBySubscription.end()) {
                it = countBySubscription.insert(*id, 1);
                firstAppearance.append(*id);
            } else {
                ++*it;
            }
            runText = id->constData();
            runSize = id->size();
            // Points into the hash, where an insertion may move the entries. It stays valid
            // because an insertion happens only in this branch, which sets the pointer again right
            // after.
            runCount = &*it;
        }
        anyFavorite = anyFavorite || s->IsFavorite();
    }
    // Includes subscriptions without servers; an id that the servers name but this set lacks
    // belongs to an orphan chip.
    QSet<QString> known;
    for (const SubscriptionPtr& sub : m_subscriptions) {
        if (!sub->Id().isEmpty())
            known.insert(sub->Id());
    }
    // Remembered as a key and before the reset, because the chip objects themselves are replaced
    // below.
    const NullableString selectedKey = ServerGroupChip::ChipKey(m_selectedChip.get());

    QList<ChipPtr> chips;
    chips.append(std::make_shared<ServerGroupChip>(ServerGroupChipKind::All, Loc::GetString(QStringLiteral("ServerList_AllServers"))));
    if (anyFavorite)
        chips.append(
            std::make_shared<ServerGroupChip>(ServerGroupChipKind::Favorites, Loc::GetString(QStringLiteral("ServerList_Favorites"))));
    for (const SubscriptionPtr& sub : m_subscriptions) {
        if (!sub->Id().isEmpty() && countBySubscription.value(sub->Id()) > 0)
            chips.append(
                std::make_shared<ServerGroupChip>(ServerGroupChipKind::Subscription, SubscriptionLabel(sub.get()), sub->Id(), sub));
    }
    const QString orphanText = Loc::GetString(QStringLiteral("ServerList_OrphanSub"));
    for (const QString& id : std::as_const(firstAppearance)) {
        if (!known.contains(id))
            chips.append(std::make_shared<ServerGroupChip>(ServerGroupChipKind::Subscription, orphanText, id));
    }
    if (ungrouped > 0)
        chips.append(
            std::make_shared<ServerGroupChip>(ServerGroupChipKind::Ungrouped, Loc::GetString(QStringLiteral("ServerList_Ungrouped"))));
    m_groupChips.reset(chips);

    ChipPtr selected;
    if (selectedKey) {
        for (const ChipPtr& chip : std::as_const(chips)) {
            if (ServerGroupChip::ChipKey(chip.get()) == selectedKey) {
                selected = chip;
                break;
            }
        }
    }
    // The chip for all servers is appended in every case, so the list is not empty and this chip
    // comes first.
    if (!selected)
        selected = chips.first();
    // The chips are new objects, so the selection is set again even when its key stayed the same.
    // Called from RebuildAll, this does not rebuild the rows yet.
    if (selected != m_selectedChip)
        SetSelectedChip(selected);
    Raise("IsChipBarVisible");
    Raise("IsFilterBarVisible");
}

// Computes the visible rows: the servers that pass both the chip and the query, in the chosen
// order. The result replaces the rows in one reset.
void ServerListViewModel::RebuildGroupedView()
{
    const ServerPtr selectedBefore = m_selectedServer;
    const QString query = TextRules::Trim(m_searchQuery);
    const ServerGroupChip* chip = m_selectedChip.get();

    ServerList result;
    const QList<ServerPtr>& servers = m_servers->items();
    const bool showsAll = query.isEmpty() && (!chip || chip->Kind() == ServerGroupChipKind::All);
    if (showsAll) {
        // The list itself, shared: a start with tens of thousands of servers
        // need not copy them one by one.
        result = servers;
    } else {
        result.reserve(servers.size());
    }
    if (!query.isEmpty())
        m_nameSearch.Begin(query, servers.size());
    for (qsizetype i = 0; !showsAll && i < servers.size(); ++i) {
        const ServerPtr& s = servers[i];
        if (chip) {
            switch (chip->Kind()) {
            case ServerGroupChipKind::Favorites:
                if (!s->IsFavorite())
                    continue;
                break;
            case ServerGroupChipKind::Subscription:
                // A missing id and an empty one count as equal.
                if (s->SubscriptionId().value_or(QString()) != chip->SubscriptionId().value_or(QString()))
                    continue;
                break;
            case ServerGroupChipKind::Ungrouped:
                if (!TextRules::IsNullOrEmpty(s->SubscriptionId()))
                    continue;
                break;
            case ServerGroupChipKind::All:
                break;
            }
        }
        // The query narrows what the chip let through; it does not replace the chip.
        if (!query.isEmpty() && !m_nameSearch.Matches(i, s->Name()))
            continue;
        result.append(s);
    }

    // The sorts below are stable, so servers with equal keys keep their order from the list.
    switch (m_sortMode) {
    case ServerSortMode::Default:
        break;
    case ServerSortMode::Active:
        std::stable_sort(result.begin(), result.end(),
                         [](const ServerPtr& a, const ServerPtr& b) { return (a->IsActive() ? 0 : 1) < (b->IsActive() ? 0 : 1); });
        break;
    case ServerSortMode::Protocol: {
        // One folded key per server instead of folding at every comparison.
        QList<std::pair<QString, ServerPtr>> keyed;
        keyed.reserve(result.size());
        for (const ServerPtr& s : std::as_const(result))
            keyed.append({TextRules::ToUpperAscii(s->Protocol().value_or(QString())), s});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Both lists have the same length, so every place is overwritten.
        for (qsizetype i = 0; i < keyed.size(); ++i)
            result[i] = keyed[i].second;
        break;
    }
    case ServerSortMode::Latency:
        std::stable_sort(result.begin(), result.end(), [](const ServerPtr& a, const ServerPtr& b) {
            auto key = [](const ServerPtr& s) {
                const std::optional<int> ms = s->LatencyMs();
                // Measured servers come first, failed ones next and those without a value last.
                // The latencies 80, none, -1 and 20 become 20, 80, -1, none.
                const int bucket = !ms ? 2 : (*ms >= 0 ? 0 : 1);
                return std::pair<int, int>(bucket, ms.value_or(std::numeric_limits<int>::max()));
            };
            return key(a) < key(b);
        });
        break;
    }

    m_visibleServers.reset(result);
    // A listener may clear the selection in answer to the reset. It is restored if the server is
    // still among the rows and nothing else was selected meanwhile.
    if (selectedBefore && !m_selectedServer && m_visibleServers.contains(selectedBefore))
        SetSelectedServer(selectedBefore);
    Raise("CanReorderInCurrentChip");
}

// ---------------------------------------------------------------------------
// Loading

QCoro::Task<void> ServerListViewModel::LoadServersAsync()
{
    const auto alive = m_lifetime.alive();
    // QCoro tasks start when they are called, so both loads are under way before the first one is
    // awaited.
    QCoro::Task<SettingsService::ServerList> serversTask = m_settings.LoadServersAsync();
    QCoro::Task<std::shared_ptr<AppSettings>> settingsTask = m_settings.LoadSettingsAsync();
    SettingsService::ServerList loaded = co_await std::move(serversTask);
    std::shared_ptr<AppSettings> settings = co_await std::move(settingsTask);
    if (!alive)
        co_return;
    // Set before the servers are added, because the rebuild that follows needs the subscriptions:
    // without them their servers would appear under orphan chips.
    m_subscriptions = settings->Subscriptions.value_or(QList<SubscriptionPtr>());
    {
        BulkEdit bulk(this, true);
        m_servers->append(std::move(loaded));
    }
    // A selection made while the files were loading is kept. Otherwise the stored server is
    // selected, or the first one if its id is not in the list.
    if (!m_servers->isEmpty() && !m_selectedServer) {
        ServerPtr pick;
        const NullableString& lastId = settings->LastSelectedServerId;
        if (!TextRules::IsNullOrEmpty(lastId)) {
            for (const ServerPtr& s : *m_servers) {
                if (s->Id() == *lastId) {
                    pick = s;
                    break;
                }
            }
        }
        SetSelectedServer(pick ? pick : m_servers->first());
    }
    emit ServersChanged();
}

void ServerListViewModel::SetSwitchServerCallback(std::function<QCoro::Task<void>()> callback)
{
    m_refresher->SetSwitchServerCallback(std::move(callback));
}

void ServerListViewModel::SetLocalProxyUrlProvider(std::function<std::optional<QString>()> provider)
{
    m_refresher->SetLocalProxyUrlProvider(std::move(provider));
}

SubscriptionHttpClient* ServerListViewModel::HttpClient()
{
    return m_refresher->HttpClient();
}

// ---------------------------------------------------------------------------
// Commands

AsyncRelayCommand* ServerListViewModel::MakeCommand(AsyncRelayCommand*& slot, std::function<QCoro::Task<void>()> body)
{
    // The slot refers to the member, so the command is made on the first request and the same one
    // is returned afterwards.
    if (!slot)
        slot = new AsyncRelayCommand(std::move(body), {}, this);
    return slot;
}

AsyncRelayCommand* ServerListViewModel::TestAllLatenciesCommand()
{
    return MakeCommand(m_testAllLatenciesCommand, [this]() { return TestAllLatencies(); });
}

AsyncRelayCommand* ServerListViewModel::TestServerLatencyCommand()
{
    if (!m_testServerLatencyCommand) {
        m_testServerLatencyCommand
            = new AsyncRelayCommand(AsyncRelayCommand::ParameterFactory([this](const QVariant& parameter) {
                                        // Anything but a server in the parameter becomes null in
                                        // the cast and stays null in FindServer, and
                                        // TestServerLatency then returns at once.
                                        return TestServerLatency(FindServer(qobject_cast<ServerEntry*>(parameter.value<QObject*>())));
                                    }),
                                    {}, this);
    }
    return m_testServerLatencyCommand;
}

AsyncRelayCommand* ServerListViewModel::ImportFromLinkCommand()
{
    return MakeCommand(m_importFromLinkCommand, [this]() { return ImportFromLink(); });
}

AsyncRelayCommand* ServerListViewModel::OpenSubscriptionsCommand()
{
    return MakeCommand(m_openSubscriptionsCommand, [this]() { return OpenSubscriptions(); });
}

AsyncRelayCommand* ServerListViewModel::AddManualCommand()
{
    return MakeCommand(m_addManualCommand, [this]() { return AddManual(); });
}

AsyncRelayCommand* ServerListViewModel::AddChainProxyCommand()
{
    return MakeCommand(m_addChainProxyCommand, [this]() { return AddChainProxy(); });
}

AsyncRelayCommand* ServerListViewModel::EditServerCommand()
{
    return MakeCommand(m_editServerCommand, [this]() { return EditServer(); });
}

AsyncRelayCommand* ServerListViewModel::ShareServerCommand()
{
    return MakeCommand(m_shareServerCommand, [this]() { return ShareServer(); });
}

AsyncRelayCommand* ServerListViewModel::ToggleFavoriteCommand()
{
    return MakeCommand(m_toggleFavoriteCommand, [this]() { return ToggleFavorite(); });
}

AsyncRelayCommand* ServerListViewModel::RemoveServerCommand()
{
    return MakeCommand(m_removeServerCommand, [this]() { return RemoveServer(); });
}

// ---------------------------------------------------------------------------
// Editing and persistence

QCoro::Task<void> ServerListViewModel::SaveAsync()
{
    const auto alive = m_lifetime.alive();
    SettingsService* settings = &m_settings;
    // A copy of the shared pointer keeps the lock alive for a save that is still waiting when the
    // view model goes away.
    std::shared_ptr<AsyncMutex> lock = m_saveLock;
    {
        // Saves take turns. The list is read only after the wait, so a save that stood in the
        // queue writes the newest state. The block ends before ServersChanged, so a listener that
        // saves again does not find the lock still held by this save.
        AsyncMutex::Guard guard = co_await lock->lockAsync();
        if (!alive)
            co_return;
        // A long list takes long to write: its text is made from the live
        // entries here (they belong to this thread) a slice at a time, so the
        // thread stays responsive, and the file is written on the pool.
        co_await settings->SaveServersInSlicesAsync(m_servers->items());
    }
    if (alive)
        emit ServersChanged();
}

// Carries the order of the visible rows over into the full list and then saves, also when there
// was nothing to reorder.
QCoro::Task<void> ServerListViewModel::SaveOrderAsync()
{
    if (CanReorderInCurrentChip() && !m_visibleServers.isEmpty()) {
        const ServerList order = m_visibleServers.items();
        QHash<const ServerEntry*, int> position;
        position.reserve(m_servers->count());
        for (int i = 0; i < m_servers->count(); ++i)
            position.insert(m_servers->at(i).get(), i);
        // The places that the visible servers hold in the full list, later sorted into the slots
        // to fill. With the list A x B y C, where x and y are hidden, and the rows dragged to C A
        // B, the slots are 0, 2, 4. The swaps give C x B y A and then C x A y B, so x and y have
        // not moved.
        QList<int> places;
        for (const ServerPtr& s : order) {
            const auto it = position.constFind(s.get());
            if (it != position.constEnd())
                places.append(*it);
        }
        std::sort(places.begin(), places.end());
        // Fewer places than rows mean that a visible server is missing from the full list; the
        // order is then left as it is.
        if (places.size() == order.size()) {
            // No rebuild is asked for, since the rows already show the new order.
            BulkEdit bulk(this, false);
            // The visible servers take the visible slots in their new order and
            // the servers the chip hides stay where they are. Moving a server
            // straight to its slot would shift the hidden ones between the two
            // places, so each server swaps places with the one in its slot; the
            // swap is two moves, which leave everything between them in place.
            // Slots before i are final, so the server wanted at slot i stands in
            // a later visible slot.
            for (qsizetype i = 0; i < order.size(); ++i) {
                const int slot = places[i];
                // A drag moves one row: most servers are in their slot already.
                if (m_servers->at(slot) == order[i])
                    continue;
                const int current = m_servers->indexOf(order[i]);
                if (current <= slot)
                    continue;
                m_servers->move(current, slot);
                // For neighbours the first move has already exchanged the two.
                if (current > slot + 1)
                    m_servers->move(slot + 1, current);
            }
        }
    }
    co_await SaveAsync();
}

QCoro::Task<void> ServerListViewModel::AddManual()
{
    const auto alive = m_lifetime.alive();
    ServerPtr server = co_await m_dialogs.ShowEditServerDialogAsync(nullptr);
    if (!alive || !server)
        co_return;
    m_servers->append(server);
    // Selected after the append, whose rebuild has given the server its row if the filter lets it
    // through.
    SetSelectedServer(server);
    co_await SaveAsync();
}

QCoro::Task<void> ServerListViewModel::AddChainProxy()
{
    const auto alive = m_lifetime.alive();
    ServerList all = m_servers->items();
    ServerPtr server = co_await m_dialogs.ShowChainProxyDialogAsync(std::move(all), nullptr);
    if (!alive || !server)
        co_return;
    m_servers->append(server);
    SetSelectedServer(server);
    co_await SaveAsync();
}

QCoro::Task<void> ServerListViewModel::EditServer()
{
    const auto alive = m_lifetime.alive();
    // Held here because the selection may change while the dialog is open.
    const ServerPtr server = m_selectedServer;
    if (!server || m_selectedServers.size() > 1)
        co_return;
    ServerPtr edited;
    if (server->IsChain()) {
        ServerList all = m_servers->items();
        edited = co_await m_dialogs.ShowChainProxyDialogAsync(std::move(all), server);
    } else {
        edited = co_await m_dialogs.ShowEditServerDialogAsync(server);
    }
    // The returned server serves only as a yes or no: no entry of the list is exchanged, and the
    // list is saved as it stands.
    if (!alive || !edited)
        co_return;
    co_await SaveAsync();
}

QCoro::Task<void> ServerListViewModel::ShareServer()
{
    const ServerPtr server = m_selectedServer;
    if (!server)
        co_return;
    const std::optional<QString> link = NodeLinkSerializer::ToLink(server);
    // A null and an empty link both mean that this server has no share link to show.
    if (link && !link->isEmpty()) {
        QString name = server->nameText();
        QString text = *link;
        co_await m_dialogs.ShowShareLinkDialogAsync(std::move(name), std::move(text));
    } else {
        QString title = Loc::GetString(QStringLiteral("Share_NotSupported"));
        QString message = Loc::GetString(QStringLiteral("Share_NotSupportedMsg"));
        co_await m_dialogs.ShowErrorAsync(std::move(title), std::move(message), nullptr);
    }
}

QCoro::Task<void> ServerListViewModel::ToggleFavorite()
{
    const ServerPtr server = m_selectedServer;
    if (!server)
        co_return;
    const bool onFavoritesChip = m_selectedChip && m_selectedChip->Kind() == ServerGroupChipKind::Favorites;
    server->SetIsFavorite(!server->IsFavorite());
    // Removing a favourite while its chip is selected takes the server out of the rows, so
    // everything is rebuilt. In the other cases at most the chip itself has to appear or vanish.
    if (!onFavoritesChip || server->IsFavorite()) {
        SyncFavoritesChipPresence(server->IsFavorite());
    } else {
        RebuildAll();
        // If this was the last favourite, the rebuild dropped the chip and went back to all
        // servers, and the first of those is selected.
        SetSelectedServer(m_visibleServers.isEmpty() ? nullptr : m_visibleServers.first());
    }
    co_await SaveAsync();
}

// Adds or removes the favourites chip without replacing the others, so the selected chip stays.
// The caller passes true for force when it knows of a favourite, which saves the scan.
void ServerListViewModel::SyncFavoritesChipPresence(bool force)
{
    int index = -1;
    for (int i = 0; i < m_groupChips.count(); ++i) {
        if (m_groupChips.at(i)->Kind() == ServerGroupChipKind::Favorites) {
            index = i;
            break;
        }
    }
    const bool needed = force || std::any_of(m_servers->begin(), m_servers->end(), [](const ServerPtr& s) { return s->IsFavorite(); });
    if (needed && index < 0) {
        // Directly behind the chip for all servers, as in RebuildGroupChips; the minimum covers a
        // chip list that is still empty.
        m_groupChips.insert(
            std::min(1, m_groupChips.count()),
            std::make_shared<ServerGroupChip>(ServerGroupChipKind::Favorites, Loc::GetString(QStringLiteral("ServerList_Favorites"))));
    } else if (!needed && index >= 0) {
        m_groupChips.removeAt(index);
    }
}

QCoro::Task<void> ServerListViewModel::RemoveServer()
{
    const auto alive = m_lifetime.alive();
    // A snapshot, so that exactly the servers named in the question are removed even if the
    // selection changes while the dialog is open.
    const ServerList targets = GetSelectedServersSnapshot();
    if (targets.isEmpty())
        co_return;
    // Nothing is removed, not even the other servers, when one of them carries the running
    // session.
    if (m_isProxyRunning && std::any_of(targets.begin(), targets.end(), [](const ServerPtr& s) { return s->IsActive(); }))
        co_return;
    const bool batch = targets.size() > 1;
    const QString message = batch ? Loc::Format(QStringLiteral("Confirm_DeleteBatchMsg"), {QVariant(int(targets.size()))})
                                  : Loc::Format(QStringLiteral("Confirm_DeleteMsg"), {QVariant(targets.first()->nameText())});
    QString title = Loc::GetString(QStringLiteral("Confirm_DeleteTitle"));
    std::optional<QString> primary = Loc::GetString(QStringLiteral("Dialog_Delete"));
    std::optional<QString> close = Loc::GetString(QStringLiteral("Dialog_Cancel"));
    const bool confirmed
        = co_await m_dialogs.ShowConfirmationAsync(std::move(title), message, std::move(primary), std::move(close), true, nullptr);
    if (!alive || !confirmed)
        co_return;

    ServerPtr next;
    if (batch) {
        // The topmost removed row decides what is selected next. Removing B and D from the rows A
        // B C D E gives 1, and row 1 of the remaining A C E is C.
        int smallest = -1;
        for (const ServerPtr& s : targets) {
            const int at = m_visibleServers.indexOf(s);
            if (at >= 0 && (smallest < 0 || at < smallest))
                smallest = at;
        }
        if (smallest < 0)
            smallest = 0;
        {
            // Looking up addresses in a set keeps a large removal from comparing every server with
            // every target.
            const QSet<const ServerEntry*> doomed = [&]() {
                QSet<const ServerEntry*> set;
                for (const ServerPtr& s : targets)
                    set.insert(s.get());
                return set;
            }();
            BulkEdit bulk(this, true);
            m_servers->removeIf([&](const ServerPtr& s) { return doomed.contains(s.get()); });
        }
        // The minimum matters when the last rows went: the new last row is then selected.
        if (!m_visibleServers.isEmpty())
            next = m_visibleServers.at(std::min(smallest, m_visibleServers.count() - 1));
        else if (!m_servers->isEmpty())
            next = m_servers->first();
    } else {
        const int at = m_servers->indexOf(targets.first());
        if (at >= 0)
            m_servers->removeAt(at);
        // Selects the server before the removed one: place 3 leads to place 2. Place 0, or a
        // server that was not found, leads to the new first one.
        if (!m_servers->isEmpty())
            next = m_servers->at(std::clamp(at - 1, 0, m_servers->count() - 1));
    }
    SetSelectedServer(next);
    co_await SaveAsync();
}

namespace {

// Reads pasted share links on the thread pool: every trimmed line; a server
// without a name is named after its address. The records come back owned by
// the thread that awaits them.
QCoro::Task<QList<std::shared_ptr<ServerEntry>>> parseLinksOffThread(QString text)
{
    // Read here, on the awaiting thread, because inside the work it would name a pool thread.
    QThread* owner = QThread::currentThread();
    auto work = [text = std::move(text), owner]() {
        QList<std::shared_ptr<ServerEntry>> servers;
        NodeLinkParser::Reuse reuse;
        // The empty piece between the two characters of a Windows line end is dropped by the
        // split.
        static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]"));
        for (const QString& piece : text.split(lineBreaks, Qt::SkipEmptyParts)) {
            std::shared_ptr<ServerEntry> server = NodeLinkParser::Parse(TextRules::Trim(piece), reuse);
            // A line that is no readable link is skipped without a message; the caller reports an
            // error only when no line gave a server.
            if (!server)
                continue;
            if (TextRules::IsNullOrWhiteSpace(server->Name())) {
                QString name = NodeLinkSerializer::FormatHost(server->Host());
                if (server->Port() > 0)
                    name += u':' + QString::number(server->Port());
                server->SetName(name);
            }
            servers.append(std::move(server));
        }
        // A QObject can be passed to another thread only from the thread it lives in, so this has
        // to happen on the pool, before the result is returned.
        BlockingIo::HandOver(servers, owner);
        return servers;
    };
    co_return co_await AsyncTasks::runOnPool(std::move(work));
}

} // namespace

QCoro::Task<void> ServerListViewModel::ImportFromLink()
{
    const auto alive = m_lifetime.alive();
    const std::optional<QString> text = co_await m_dialogs.ShowImportLinkDialogAsync();
    // No text means that there is nothing to import, and no error is shown.
    if (!alive || !text)
        co_return;
    // A paste may hold tens of thousands of links: they are read off this thread.
    const ServerList added = co_await parseLinksOffThread(*text);
    if (!alive)
        co_return;
    if (!added.isEmpty()) {
        {
            BulkEdit bulk(this, true);
            m_servers->append(added);
        }
        // Follows the bulk edit, whose end has rebuilt the rows, so the last imported server can
        // be found among them.
        SetSelectedServer(added.last());
        co_await SaveAsync();
    } else {
        QString title = Loc::GetString(QStringLiteral("Import_ParseFailed"));
        QString message = Loc::GetString(QStringLiteral("Import_ParseFailedMsg"));
        co_await m_dialogs.ShowErrorAsync(std::move(title), std::move(message), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Latency tests

bool ServerListViewModel::CanTestServerLatency(const ServerPtr& server) const
{
    // A single test is refused while all servers are being tested, and so is a chain whose ends
    // cannot be resolved.
    return server && !server->IsTestingLatency() && !m_isTestingLatencies && CanRunServer(server);
}

QCoro::Task<void> ServerListViewModel::TestAllLatencies()
{
    const auto alive = m_lifetime.alive();
    // Only the servers that the current filter shows are tested, as they were at the start.
    const ServerList servers = m_visibleServers.items();
    if (servers.isEmpty())
        co_return;
    SetIsTestingLatencies(true);
    m_latencyAnnounced = false;
    m_pendingLatencyResort = false;
    // The exception is kept until the busy state has been cleared and is then thrown on to whoever
    // awaits the test.
    std::exception_ptr failure;
    try {
        co_await ProbeLatenciesAsync(servers);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) {
        // The user may have left the latency order during the test, so the mode is checked again
        // before the postponed sort.
        const bool resort = m_pendingLatencyResort && m_sortMode == ServerSortMode::Latency;
        m_pendingLatencyResort = false;
        SetIsTestingLatencies(false);
        if (resort)
            RebuildGroupedView();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Tests one server; a failure with an exception is recorded as -1 instead of being passed on.
QCoro::Task<void> ServerListViewModel::TestServerLatency(ServerPtr server)
{
    if (!server || !CanTestServerLatency(server))
        co_return;
    const auto alive = m_lifetime.alive();
    server->SetIsTestingLatency(true);
    bool failed = false;
    ServerList one{server};
    try {
        co_await ProbeLatenciesAsync(std::move(one));
    } catch (const std::exception& e) {
        qCWarning(lcViewModels) << "A latency test failed:" << e.what();
        failed = true;
    }
    if (failed && alive)
        ApplyLatencyResult(server, -1);
    // The coroutine owns the server through its parameter, so the flag can be cleared even after
    // the view model is gone.
    server->SetIsTestingLatency(false);
}

QCoro::Task<void> ServerListViewModel::ProbeLatenciesAsync(ServerList servers)
{
    // Every other text than "real" selects the connect test.
    if (m_latencyTestMode == u"real")
        co_await TestRealLatenciesAsync(std::move(servers));
    else
        co_await TestConnectLatenciesAsync(std::move(servers));
}

std::function<void(const ServerListViewModel::ServerPtr&, int)> ServerListViewModel::LatencyReport()
{
    // The token is checked before the view model is touched, since a result may come in after its
    // end.
    return [this, alive = m_lifetime.alive()](const ServerPtr& server, int milliseconds) {
        if (alive)
            ApplyLatencyResult(server, milliseconds);
    };
}

QCoro::Task<void> ServerListViewModel::TestRealLatenciesAsync(ServerList servers)
{
    return m_latencyBatch->ProbeRealAsync(std::move(servers), m_servers->items(), LatencyReport());
}

QCoro::Task<void> ServerListViewModel::TestConnectLatenciesAsync(ServerList servers)
{
    return m_latencyBatch->ProbeConnectAsync(std::move(servers), m_servers->items(), LatencyReport());
}

void ServerListViewModel::ApplyLatencyResult(const ServerPtr& server, int milliseconds)
{
    if (!server)
        return;
    server->SetLatencyMs(milliseconds);
    // The first value makes sorting by latency possible and further ones do not change that, so a
    // single announcement is enough. TestAllLatencies starts this over.
    if (!m_latencyAnnounced) {
        m_latencyAnnounced = true;
        Raise("CanSortByLatency");
    }
    if (m_sortMode == ServerSortMode::Latency) {
        // During a test of all servers the sort waits for the end, so the rows do not jump with
        // each result; a single test sorts at once.
        if (m_isTestingLatencies)
            m_pendingLatencyResort = true;
        else
            RebuildGroupedView();
    }
}

// ---------------------------------------------------------------------------
// Subscription download

SubscriptionUserInfo ServerListViewModel::ParseSubscriptionUserInfo(const NullableString& text)
{
    return SubscriptionUserInfoParser::ParseSubscriptionUserInfo(text);
}

QCoro::Task<SubscriptionNodesResult> ServerListViewModel::FetchSubscriptionNodesAsync(SubscriptionPtr subscription)
{
    return m_refresher->FetchSubscriptionNodesAsync(std::move(subscription));
}

// ---------------------------------------------------------------------------
// Subscription refresh and merge

bool ServerListViewModel::IsKnownSubscription(const SubscriptionPtr& subscription) const
{
    // Compares the objects and not their ids: an entry that TrackKnownSubscription replaced is no
    // longer known, nor is a deleted one.
    return subscription && m_subscriptions.contains(subscription);
}

const QSet<QString>& ServerListViewModel::InFlightSubscriptionIds() const
{
    return m_refresher->InFlightSubscriptionIds();
}

QString ServerListViewModel::NormalizeIdentityPart(const NullableString& text)
{
    return SubscriptionRefresher::NormalizeIdentityPart(text);
}

QString ServerListViewModel::BuildNodeIdentityKey(const ServerEntry& node)
{
    return SubscriptionRefresher::BuildNodeIdentityKey(node);
}

ServerListViewModel::ServerList ServerListViewModel::MergeNodes(const ServerList& oldNodes, const ServerList& newNodes)
{
    return SubscriptionRefresher::MergeNodes(oldNodes, newNodes);
}

// Exchanges the old nodes of a subscription for the merged ones, which go to the end of the list,
// and selects the same id again.
void ServerListViewModel::ReplaceSubscriptionNodes(const ServerList& oldNodes, const ServerList& merged)
{
    // Taken before the rebuild, which may clear the selection, and as an id, since another object
    // may carry it afterwards.
    const NullableString selectedId = idOf(m_selectedServer);
    {
        // Removal and append share one rebuild. A rebuild between them would find the subscription
        // without servers, drop its chip and fall back to the one for all servers.
        BulkEdit bulk(this, true);
        QSet<const ServerEntry*> old;
        old.reserve(oldNodes.size());
        for (const ServerPtr& s : oldNodes)
            old.insert(s.get());
        m_servers->removeIf([&](const ServerPtr& s) { return old.contains(s.get()); });
        m_servers->append(merged);
    }
    if (selectedId) {
        ServerPtr pick;
        for (const ServerPtr& s : *m_servers) {
            if (s->Id() == *selectedId) {
                pick = s;
                break;
            }
        }
        // If the selected id is gone, the first merged node takes its place, and without any the
        // first server of the list.
        if (!pick && !merged.isEmpty())
            pick = merged.first();
        if (!pick && !m_servers->isEmpty())
            pick = m_servers->first();
        SetSelectedServer(pick);
    }
}

QCoro::Task<QString> ServerListViewModel::RefreshSubscriptionAsync(SubscriptionPtr subscription)
{
    return m_refresher->RefreshSubscriptionAsync(std::move(subscription));
}

QCoro::Task<void> ServerListViewModel::RefreshSubscriptionsAsync(QList<SubscriptionPtr> subscriptions, ProgressCallback progress)
{
    return m_refresher->RefreshSubscriptionsAsync(std::move(subscriptions), std::move(progress));
}

QCoro::Task<void> ServerListViewModel::CarryMissedUrlEditAsync(SubscriptionPtr subscription)
{
    return m_refresher->CarryMissedUrlEditAsync(std::move(subscription));
}

QCoro::Task<void> ServerListViewModel::RefreshDueSubscriptionsAsync(DateTimeOffset now)
{
    return m_refresher->RefreshDueSubscriptionsAsync(std::move(now));
}

QCoro::Task<void> ServerListViewModel::InitializeSubscriptionRefreshSchedulesAsync(DateTimeOffset now)
{
    return m_refresher->InitializeSubscriptionRefreshSchedulesAsync(std::move(now));
}

// ---------------------------------------------------------------------------
// Subscription management

QCoro::Task<void> ServerListViewModel::OpenSubscriptions()
{
    co_await ShowSubscriptionsDialogAsync(0);
}

QCoro::Task<void> ServerListViewModel::OpenSubscriptionsOnManagePageAsync()
{
    co_await ShowSubscriptionsDialogAsync(1);
}

QCoro::Task<void> ServerListViewModel::ShowSubscriptionsDialogAsync(int page)
{
    // Without the factory there is no dialog to show, and the command ends quietly.
    if (!m_editors)
        co_return;
    const auto alive = m_lifetime.alive();
    // The dialog's operations may run after the dialog (and this view model) are
    // gone; each one checks for the view model first.
    ManageSubscriptionsViewModel::RefreshOperation refresh = [this, alive](QList<SubscriptionPtr> list, ProgressCallback progress) {
        if (!alive)
            return []() -> QCoro::Task<void> { co_return; }();
        return RefreshSubscriptionsAsync(std::move(list), std::move(progress));
    };
    ManageSubscriptionsViewModel::DeleteOperation remove = [this, alive](SubscriptionPtr s) {
        if (!alive)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return DeleteSubscriptionAsync(std::move(s));
    };
    ManageSubscriptionsViewModel::EditOperation edit = [this, alive](SubscriptionPtr s) {
        if (!alive)
            return []() -> QCoro::Task<void> { co_return; }();
        return EditSubscriptionAsync(std::move(s));
    };
    std::shared_ptr<ManageSubscriptionsViewModel> dialogViewModel
        = m_editors->MakeManageSubscriptions(m_subscriptions, std::move(refresh), std::move(remove), std::move(edit));
    if (page == 1)
        dialogViewModel->SetSelectedIndex(1);
    // The dialog gets a raw pointer; the shared pointer above keeps its view model alive during
    // the wait.
    SubscriptionPtr added = co_await m_dialogs.ShowSubscriptionsDialogAsync(dialogViewModel.get());
    if (!alive || !added)
        co_return;

    // The id is set before the subscription is tracked, because TrackKnownSubscription finds
    // entries by it.
    added->SetId(Guid::NewId());
    // Set before the download, so a failed one counts as an attempt too.
    added->SetLastRefreshAttempt(DateTimeOffset::UtcNow());
    const SubscriptionNodesResult result = co_await FetchSubscriptionNodesAsync(added);
    if (!alive)
        co_return;
    if (result.Nodes) {
        {
            // No rebuild yet: the subscription is not tracked at this point, and its servers would
            // show up under an orphan chip. RebuildAll follows below.
            BulkEdit bulk(this, false);
            m_servers->append(*result.Nodes);
        }
        added->SetLastUpdated(DateTimeOffset::Now());
        added->SetLastError(std::nullopt);
    } else {
        // The subscription is kept when its first download fails, together with the reason.
        added->SetLastError(result.Error);
    }
    co_await UpsertSubscriptionAsync(added);
    if (!alive)
        co_return;
    TrackKnownSubscription(added);
    emit GroupNamesChanged();
    RebuildAll();
    // An existing selection is left alone; otherwise the last server is selected.
    if (result.Nodes && !m_selectedServer && !m_servers->isEmpty())
        SetSelectedServer(m_servers->last());
    co_await SaveAsync();
    if (!alive || result.Nodes)
        co_return;
    QString title = Loc::GetString(QStringLiteral("Subscription_FetchFailed"));
    QString message = result.Error ? *result.Error : Loc::GetString(QStringLiteral("Subscription_UnknownError"));
    co_await m_dialogs.ShowErrorAsync(std::move(title), std::move(message), nullptr);
}

QCoro::Task<void> ServerListViewModel::EditSubscriptionAsync(SubscriptionPtr subscription)
{
    const auto alive = m_lifetime.alive();
    co_await UpsertSubscriptionAsync(subscription);
    if (!alive)
        co_return;
    // Comes before the signal and the rebuild, so that both find the edited name.
    TrackKnownSubscription(subscription);
    emit GroupNamesChanged();
    RebuildAll();
}

// Removes the servers, the subscription and its stored settings, in this order. False means that
// it was refused because the running session uses one of its servers; the reason is then in
// LastError.
QCoro::Task<bool> ServerListViewModel::DeleteSubscriptionAsync(SubscriptionPtr subscription)
{
    const auto alive = m_lifetime.alive();
    const QString id = subscription->Id();
    if (IsSubscriptionLocked(id)) {
        subscription->SetLastError(Loc::GetString(QStringLiteral("Subscription_StopFirst_Delete")));
        co_return false;
    }
    {
        // The rebuild waits until the subscription is gone too, so it runs once and on matching
        // lists.
        BulkEdit bulk(this, false);
        m_servers->removeIf([&](const ServerPtr& s) { return s->SubscriptionId() == id; });
    }
    // Forgotten before the settings write: a refresh of this subscription that
    // finishes while the write runs must find it gone, or it would merge its
    // nodes back as a group nobody owns.
    m_subscriptions.removeIf([&](const SubscriptionPtr& s) { return s->Id() == id; });
    emit GroupNamesChanged();
    RebuildAll();
    // Only a selected server that was itself deleted is replaced, by the first one left or by
    // none.
    if (m_selectedServer && !m_servers->contains(m_selectedServer))
        SetSelectedServer(m_servers->isEmpty() ? nullptr : m_servers->first());
    co_await RemoveSubscriptionAsync(id);
    // The deletion has been carried out by now, so the answer is true even without the view model.
    if (!alive)
        co_return true;
    co_await SaveAsync();
    co_return true;
}

bool ServerListViewModel::IsSubscriptionLocked(const QString& id) const
{
    if (!m_isProxyRunning)
        return false;
    return std::any_of(m_servers->begin(), m_servers->end(),
                       [&](const ServerPtr& s) { return s->IsActive() && s->SubscriptionId() == id; });
}

ServerListViewModel::SubscriptionPtr ServerListViewModel::CloneForPersistence(const SubscriptionEntry& s)
{
    return SubscriptionRefresher::CloneForPersistence(s);
}

// Replaces an entry with the same id in its place, which keeps the order of the chips, and appends
// only a new one.
void ServerListViewModel::TrackKnownSubscription(const SubscriptionPtr& subscription)
{
    for (SubscriptionPtr& s : m_subscriptions) {
        if (s->Id() == subscription->Id()) {
            s = subscription;
            return;
        }
    }
    m_subscriptions.append(subscription);
}

QCoro::Task<void> ServerListViewModel::UpsertSubscriptionAsync(SubscriptionPtr subscription)
{
    return m_refresher->UpsertSubscriptionAsync(std::move(subscription));
}

QCoro::Task<void> ServerListViewModel::RemoveSubscriptionAsync(QString id)
{
    return m_refresher->RemoveSubscriptionAsync(std::move(id));
}
