#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/ServerEntry.h"
#include "storage/StaticEvent.h"
#include "util/AsyncMutex.h"
#include "util/DateTimeOffset.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/NameSearchCache.h"
#include "viewmodels/ObservableList.h"
#include "viewmodels/ServerGroupChip.h"
#include "viewmodels/ServerSortMode.h"
#include "viewmodels/SubscriptionFetchResult.h"
#include "viewmodels/SubscriptionNodesResult.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class IDialogService;
class IEditorViewModels;
class ILatencyProber;
class IRealLatencyProber;
class LatencyBatch;
class ObservableListModel;
class SettingsService;
class SubscriptionEntry;
class SubscriptionHttpClient;
class SubscriptionRefresher;

// The state behind the server list pane: the user's whole list of servers, the
// filtered and sorted part the list shows, the group chips, the search, the sort
// modes, the single and multiple selection and the flags of the list's actions;
// the commands that edit and save the list; the latency tests; and the
// subscription half: download, refresh and merge, management.
//
// The latency rounds run in a LatencyBatch and the subscription work without a
// window in a SubscriptionRefresher; the members here forward to them and keep
// what a result does to the list.
//
// Everything runs on the thread that made it (the UI thread); waits resume there.
// Server and subscription objects are shared by reference with the rest of the
// program; the list never copies them.
class ServerListViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* Servers READ serversModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel* VisibleServers READ visibleServersModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel* GroupChips READ groupChipsModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel* SearchSuggestions READ searchSuggestionsModel CONSTANT)
    Q_PROPERTY(ServerGroupChip* SelectedChip READ selectedChipObject WRITE setSelectedChipObject NOTIFY selectedChipChanged)
    Q_PROPERTY(QString SearchQuery READ SearchQuery WRITE SetSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(ServerSortModes::ServerSortMode SortMode READ SortMode WRITE SetSortMode NOTIFY sortModeChanged)
    Q_PROPERTY(ServerEntry* SelectedServer READ selectedServerObject WRITE setSelectedServerObject NOTIFY selectedServerChanged)
    Q_PROPERTY(QList<int> SelectedRows READ SelectedRows NOTIFY selectedRowsChanged)
    Q_PROPERTY(int CurrentRow READ CurrentRow NOTIFY currentRowChanged)
    Q_PROPERTY(bool IsFilterPanelOpen READ IsFilterPanelOpen WRITE SetIsFilterPanelOpen NOTIFY isFilterPanelOpenChanged)
    Q_PROPERTY(bool IsProxyRunning READ IsProxyRunning NOTIFY isProxyRunningChanged)
    Q_PROPERTY(bool IsTestingLatencies READ IsTestingLatencies NOTIFY isTestingLatenciesChanged)
    Q_PROPERTY(QString LatencyTestMode READ LatencyTestMode WRITE SetLatencyTestMode NOTIFY latencyTestModeChanged)
    Q_PROPERTY(bool IsSortDefault READ IsSortDefault WRITE SetIsSortDefault NOTIFY isSortDefaultChanged)
    Q_PROPERTY(bool IsSortActive READ IsSortActive WRITE SetIsSortActive NOTIFY isSortActiveChanged)
    Q_PROPERTY(bool IsSortProtocol READ IsSortProtocol WRITE SetIsSortProtocol NOTIFY isSortProtocolChanged)
    Q_PROPERTY(bool IsSortLatency READ IsSortLatency WRITE SetIsSortLatency NOTIFY isSortLatencyChanged)
    Q_PROPERTY(bool CanSortByActive READ CanSortByActive NOTIFY canSortByActiveChanged)
    Q_PROPERTY(bool CanSortByLatency READ CanSortByLatency NOTIFY canSortByLatencyChanged)
    Q_PROPERTY(bool CanReorderInCurrentChip READ CanReorderInCurrentChip NOTIFY canReorderInCurrentChipChanged)
    Q_PROPERTY(bool IsChipBarVisible READ IsChipBarVisible NOTIFY isChipBarVisibleChanged)
    Q_PROPERTY(bool IsFilterBarVisible READ IsFilterBarVisible NOTIFY isFilterBarVisibleChanged)
    Q_PROPERTY(int SelectedServerCount READ SelectedServerCount NOTIFY selectedServerCountChanged)
    Q_PROPERTY(bool IsSelectedServerLocked READ IsSelectedServerLocked NOTIFY isSelectedServerLockedChanged)
    Q_PROPERTY(bool HasLockedSelectedServer READ HasLockedSelectedServer NOTIFY hasLockedSelectedServerChanged)
    Q_PROPERTY(bool CanEditSelectedServer READ CanEditSelectedServer NOTIFY canEditSelectedServerChanged)
    Q_PROPERTY(bool CanRemoveSelectedServer READ CanRemoveSelectedServer NOTIFY canRemoveSelectedServerChanged)
    Q_PROPERTY(AsyncRelayCommand* TestAllLatenciesCommand READ TestAllLatenciesCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* TestServerLatencyCommand READ TestServerLatencyCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* ImportFromLinkCommand READ ImportFromLinkCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* OpenSubscriptionsCommand READ OpenSubscriptionsCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* AddManualCommand READ AddManualCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* AddChainProxyCommand READ AddChainProxyCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* EditServerCommand READ EditServerCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* ShareServerCommand READ ShareServerCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* ToggleFavoriteCommand READ ToggleFavoriteCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* RemoveServerCommand READ RemoveServerCommand CONSTANT)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;
    using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;
    using ChipPtr = std::shared_ptr<ServerGroupChip>;
    using ProgressCallback = std::function<void(int done, int total)>;

    // The probers may be null (no latency tests then: every result is a failure);
    // without `editors` the subscriptions dialog does not open.
    ServerListViewModel(IDialogService& dialogs, SettingsService& settings, ILatencyProber* latencyProber,
                        IRealLatencyProber* realLatencyProber, std::shared_ptr<IEditorViewModels> editors = nullptr,
                        QObject* parent = nullptr);
    ~ServerListViewModel() override;

    // --- Collection, selection, chips, search and sort ---
    ObservableList<ServerPtr>* Servers() { return m_servers; }
    ObservableList<ServerPtr>* VisibleServers() { return &m_visibleServers; }
    ObservableList<ChipPtr>* GroupChips() { return &m_groupChips; }
    const QList<SubscriptionPtr>& Subscriptions() const { return m_subscriptions; }

    const ChipPtr& SelectedChip() const { return m_selectedChip; }
    void SetSelectedChip(ChipPtr chip);
    const QString& SearchQuery() const { return m_searchQuery; }
    void SetSearchQuery(const QString& value);
    ServerSortMode SortMode() const { return m_sortMode; }
    void SetSortMode(ServerSortMode value);
    const ServerPtr& SelectedServer() const { return m_selectedServer; }
    void SetSelectedServer(ServerPtr server);
    bool IsFilterPanelOpen() const { return m_isFilterPanelOpen; }
    void SetIsFilterPanelOpen(bool value);
    bool IsProxyRunning() const { return m_isProxyRunning; }
    void SetIsProxyRunning(bool value);
    bool IsTestingLatencies() const { return m_isTestingLatencies; }
    const QString& LatencyTestMode() const { return m_latencyTestMode; }
    void SetLatencyTestMode(const QString& value);

    bool IsSortDefault() const { return m_sortMode == ServerSortMode::Default; }
    void SetIsSortDefault(bool value);
    bool IsSortActive() const { return m_sortMode == ServerSortMode::Active; }
    void SetIsSortActive(bool value);
    bool IsSortProtocol() const { return m_sortMode == ServerSortMode::Protocol; }
    void SetIsSortProtocol(bool value);
    bool IsSortLatency() const { return m_sortMode == ServerSortMode::Latency; }
    void SetIsSortLatency(bool value);
    bool CanSortByActive() const;
    bool CanSortByLatency() const;
    bool CanReorderInCurrentChip() const;
    bool IsChipBarVisible() const { return !m_groupChips.isEmpty(); }
    bool IsFilterBarVisible() const { return !m_groupChips.isEmpty() && m_isFilterPanelOpen; }
    int SelectedServerCount() const;
    bool IsSelectedServerLocked() const;
    bool HasLockedSelectedServer() const;
    bool CanEditSelectedServer() const;
    bool CanRemoveSelectedServer() const;

    QCoro::Task<void> LoadServersAsync();
    bool CanRunServer(const ServerPtr& server) const;
    QString GetGroupDisplayName(const ServerPtr& server) const;
    ServerList SearchServers(const QString& text) const;
    void SetSelectedServers(const ServerList& servers);
    ServerList GetSelectedServersSnapshot() const;
    bool SelectAllGroup();
    void RevealServer(const ServerPtr& server);
    void RebuildAll();
    void Dispose();

    // The control panel's switch of the running session, run when a refresh took
    // the running server away.
    void SetSwitchServerCallback(std::function<QCoro::Task<void>()> callback);
    // "http://127.0.0.1:<port>" while a session runs (asked for every request).
    void SetLocalProxyUrlProvider(std::function<std::optional<QString>()> provider);
    SubscriptionHttpClient* HttpClient();

    // True while a save of the selected server's Id is under way or queued.
    bool IsSelectionSavePending() const { return m_pendingSelectionSaves > 0; }

    // --- Editing and persistence ---
    QCoro::Task<void> SaveAsync();
    QCoro::Task<void> SaveOrderAsync();
    QCoro::Task<void> AddManual();
    QCoro::Task<void> AddChainProxy();
    QCoro::Task<void> EditServer();
    QCoro::Task<void> ShareServer();
    QCoro::Task<void> ToggleFavorite();
    QCoro::Task<void> RemoveServer();
    QCoro::Task<void> ImportFromLink();
    void SyncFavoritesChipPresence(bool force);

    // --- Latency tests ---
    QCoro::Task<void> TestAllLatencies();
    QCoro::Task<void> TestServerLatency(ServerPtr server);
    bool CanTestServerLatency(const ServerPtr& server) const;
    QCoro::Task<void> ProbeLatenciesAsync(ServerList servers);
    QCoro::Task<void> TestConnectLatenciesAsync(ServerList servers);
    QCoro::Task<void> TestRealLatenciesAsync(ServerList servers);
    void ApplyLatencyResult(const ServerPtr& server, int milliseconds);

    // --- Subscription download ---
    static constexpr std::chrono::milliseconds UsageProbeTimeout{8000};
    static constexpr const char* ProbeUserAgent = "clash-verge/v2.5.2";
    QCoro::Task<SubscriptionNodesResult> FetchSubscriptionNodesAsync(SubscriptionPtr subscription);
    static SubscriptionUserInfo ParseSubscriptionUserInfo(const NullableString& text);

    // --- Subscription refresh and merge ---
    QCoro::Task<QString> RefreshSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RefreshSubscriptionsAsync(QList<SubscriptionPtr> subscriptions, ProgressCallback progress = {});
    QCoro::Task<void> CarryMissedUrlEditAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RefreshDueSubscriptionsAsync(DateTimeOffset now);
    QCoro::Task<void> InitializeSubscriptionRefreshSchedulesAsync(DateTimeOffset now);
    bool IsKnownSubscription(const SubscriptionPtr& subscription) const;
    const QSet<QString>& InFlightSubscriptionIds() const;
    static QString BuildNodeIdentityKey(const ServerEntry& node);
    static QString NormalizeIdentityPart(const NullableString& text);
    // The identity rules of a merge: the new list, in order, where a node still
    // offered takes the old node's Id and favourite mark, and the running node
    // stays the same object with the new connection fields.
    static ServerList MergeNodes(const ServerList& oldNodes, const ServerList& newNodes);

    // --- Subscription management ---
    QCoro::Task<void> OpenSubscriptions();
    QCoro::Task<void> OpenSubscriptionsOnManagePageAsync();
    QCoro::Task<void> ShowSubscriptionsDialogAsync(int page);
    QCoro::Task<void> EditSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<bool> DeleteSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<void> UpsertSubscriptionAsync(SubscriptionPtr subscription);
    QCoro::Task<void> RemoveSubscriptionAsync(QString id);
    static SubscriptionPtr CloneForPersistence(const SubscriptionEntry& subscription);
    void TrackKnownSubscription(const SubscriptionPtr& subscription);
    bool IsSubscriptionLocked(const QString& id) const;
    static QString SubscriptionLabel(const SubscriptionEntry* subscription);

    // --- Commands (made on first use, kept) ---
    AsyncRelayCommand* TestAllLatenciesCommand();
    AsyncRelayCommand* TestServerLatencyCommand();
    AsyncRelayCommand* ImportFromLinkCommand();
    AsyncRelayCommand* OpenSubscriptionsCommand();
    AsyncRelayCommand* AddManualCommand();
    AsyncRelayCommand* AddChainProxyCommand();
    AsyncRelayCommand* EditServerCommand();
    AsyncRelayCommand* ShareServerCommand();
    AsyncRelayCommand* ToggleFavoriteCommand();
    AsyncRelayCommand* RemoveServerCommand();

    // --- The faces views bind ---
    QAbstractItemModel* serversModel();
    QAbstractItemModel* visibleServersModel();
    QAbstractItemModel* groupChipsModel();
    ServerGroupChip* selectedChipObject() const { return m_selectedChip.get(); }
    void setSelectedChipObject(ServerGroupChip* chip);
    ServerEntry* selectedServerObject() const { return m_selectedServer.get(); }
    void setSelectedServerObject(ServerEntry* server);
    // Views reach servers by position and name: a QML engine takes over (and may
    // delete) an object that a call hands it, and these objects belong to the list.
    //
    // The list view's selection: its rows in VisibleServers, in selection order.
    // SelectedServer becomes the first of them unless it is among them already;
    // then SetSelectedServers with all of them.
    Q_INVOKABLE void setSelectedRows(const QList<int>& visibleRows);
    // The row of a server in VisibleServers, or -1.
    Q_INVOKABLE int visibleIndexOf(QObject* server) const;
    // The list view's selection as rows of VisibleServers, ascending: those of the
    // servers given to SetSelectedServers, or SelectedServer's alone; a server the
    // list does not show has no row.
    const QList<int>& SelectedRows() const { return m_selectedRows; }
    // The row a range of rows is taken from: the row last clicked while the
    // selection that click made stands, else SelectedServer's row; -1 for none.
    int CurrentRow() const { return m_currentRow; }
    // A click on a row of VisibleServers. Alone it selects that row; with
    // `toggle` it adds the row to the selection or takes it out; with `extend` it
    // selects every row from CurrentRow to it (the row alone when there is no
    // CurrentRow). Then as setSelectedRows.
    Q_INVOKABLE void selectRow(int row, bool toggle, bool extend);
    // A list view now shows VisibleServers bound both ways to SelectedServer: from
    // then on, new content of the visible list that leaves the selected server out
    // clears the selection, as such a list does.
    Q_INVOKABLE void bindListView();
    // The names of Servers, in list order (a server without one gives the empty text).
    Q_INVOKABLE QStringList serverNames() const;
    // SelectedServer = Servers[index]; answers its name (the empty text when the
    // index is out of range, and nothing changes).
    Q_INVOKABLE QString selectServerAt(int index);
    // The search box's suggestions: SearchServers(text), or none for the empty
    // text; answers how many. SearchSuggestions shows them.
    Q_INVOKABLE int updateSearchSuggestions(const QString& text);
    QAbstractItemModel* searchSuggestionsModel();
    // SelectedServer = the suggestion at this row; answers its name, or the empty
    // text (nothing changes) when there is none or the list no longer holds it.
    Q_INVOKABLE QString selectSuggestion(int row);
    // Starts SaveOrderAsync without waiting (a drag reorder ended); a failure is logged.
    Q_INVOKABLE void saveOrder();

signals:
    void ServersChanged();
    void GroupNamesChanged();
    void RevealSelectionRequested();
    // The visible list took new content (a filter, search or sort changed).
    void visibleServersReplaced();

    void selectedChipChanged();
    void searchQueryChanged();
    void sortModeChanged();
    void selectedServerChanged();
    void selectedRowsChanged();
    void currentRowChanged();
    void isFilterPanelOpenChanged();
    void isProxyRunningChanged();
    void isTestingLatenciesChanged();
    void latencyTestModeChanged();
    void isSortDefaultChanged();
    void isSortActiveChanged();
    void isSortProtocolChanged();
    void isSortLatencyChanged();
    void canSortByActiveChanged();
    void canSortByLatencyChanged();
    void canReorderInCurrentChipChanged();
    void isChipBarVisibleChanged();
    void isFilterBarVisibleChanged();
    void selectedServerCountChanged();
    void isSelectedServerLockedChanged();
    void hasLockedSelectedServerChanged();
    void canEditSelectedServerChanged();
    void canRemoveSelectedServerChanged();

private:
    void Raise(const char* name);
    void SetIsTestingLatencies(bool value);
    // ApplyLatencyResult for as long as this object lives.
    std::function<void(const ServerPtr&, int)> LatencyReport();
    void OnServersCollectionChanged(const ListChange& change);
    void OnSelectedChipChanged();
    void OnSortModeChanged();
    void OnSelectedServerChanged(const ServerPtr& previous);
    void OnSelectedItemPropertyChanged(const QString& propertyName);
    void NotifyServerActionStateChanged();
    void OnVisibleServersChanged(const ListChange& change);
    void UpdateSelectedRows();
    void RebuildGroupChips();
    void RebuildGroupedView();
    QCoro::Task<void> PersistSelectedServerIdAsync(std::optional<QCoro::Task<void>> previous, NullableString id);
    ChipPtr AllChip() const;
    ServerPtr FindServer(const ServerEntry* server) const;
    // The list side of a subscription merge, in one step: `merged` takes the
    // place of `oldNodes` at the end of Servers (a bulk edit), and a selection
    // moves to the server with its Id, else the first merged node, else the
    // first server.
    void ReplaceSubscriptionNodes(const ServerList& oldNodes, const ServerList& merged);
    friend class SubscriptionRefresher;
    AsyncRelayCommand* MakeCommand(AsyncRelayCommand*& slot, std::function<QCoro::Task<void>()> body);
    // A drag in the visible list ended: moves the row where reordering is allowed,
    // then saves the order either way.
    bool MoveVisibleServer(int from, int to);

    // Sets IsBulkEditing for its life and, when it ends, clears it, raises
    // "CanRunSelectedServer" and, when asked, rebuilds everything.
    class BulkEdit;

    IDialogService& m_dialogs;
    SettingsService& m_settings;
    ILatencyProber* m_latencyProber;
    IRealLatencyProber* m_realLatencyProber;
    std::shared_ptr<IEditorViewModels> m_editors;

    ObservableList<ServerPtr>* m_servers = nullptr;
    ObservableList<ServerPtr> m_visibleServers;
    ObservableList<ChipPtr> m_groupChips;
    // The name search over Servers, kept from one query to the next.
    mutable NameSearchCache m_nameSearch;
    ObservableList<ServerPtr> m_searchSuggestions;
    QList<SubscriptionPtr> m_subscriptions;
    ServerList m_selectedServers;
    // The list view's faces of the selection, kept so that a change is told once.
    QList<int> m_selectedRows;
    int m_currentRow = -1;
    // The server of the row last clicked; dropped when the selection or the
    // visible list changes otherwise.
    ServerPtr m_anchorServer;
    bool m_isListViewBound = false;
    QList<QMetaObject::Connection> m_selectedServerConnections;
    QMetaObject::Connection m_serversConnection;
    QMetaObject::Connection m_visibleServersConnection;

    ChipPtr m_selectedChip;
    QString m_searchQuery;
    ServerSortMode m_sortMode = ServerSortMode::Default;
    ServerPtr m_selectedServer;
    bool m_isFilterPanelOpen = false;
    bool m_isProxyRunning = false;
    bool m_isTestingLatencies = false;
    QString m_latencyTestMode;

    bool m_isBulkEditing = false;
    bool m_isRebuildingAll = false;
    bool m_latencyAnnounced = false;
    bool m_pendingLatencyResort = false;
    bool m_isDisposed = false;

    std::optional<QCoro::Task<void>> m_selectionSaveChain;
    int m_pendingSelectionSaves = 0;

    // Shared with the coroutines that hold them, so a lock outlives a view model
    // destroyed while one of them waits.
    std::shared_ptr<AsyncMutex> m_saveLock = std::make_shared<AsyncMutex>();
    std::unique_ptr<LatencyBatch> m_latencyBatch;
    std::unique_ptr<SubscriptionRefresher> m_refresher;
    StaticEvent::Token m_colorsToken = 0;

    ObservableListModel* m_serversModel = nullptr;
    ObservableListModel* m_visibleServersModel = nullptr;
    ObservableListModel* m_groupChipsModel = nullptr;
    ObservableListModel* m_searchSuggestionsModel = nullptr;

    AsyncRelayCommand* m_testAllLatenciesCommand = nullptr;
    AsyncRelayCommand* m_testServerLatencyCommand = nullptr;
    AsyncRelayCommand* m_importFromLinkCommand = nullptr;
    AsyncRelayCommand* m_openSubscriptionsCommand = nullptr;
    AsyncRelayCommand* m_addManualCommand = nullptr;
    AsyncRelayCommand* m_addChainProxyCommand = nullptr;
    AsyncRelayCommand* m_editServerCommand = nullptr;
    AsyncRelayCommand* m_shareServerCommand = nullptr;
    AsyncRelayCommand* m_toggleFavoriteCommand = nullptr;
    AsyncRelayCommand* m_removeServerCommand = nullptr;

    AsyncTasks::Lifetime m_lifetime; // last: gone before the members above
};
