#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/ServerEntry.h"
#include "models/Visibility.h"
#include "system/AiUnlockStatus.h"
#include "util/CancellationToken.h"
#include "viewmodels/AsyncTasks.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IAiUnlockChecker;
class ILatencyProber;

// The detail pane beside the server list: the selected server's fields, its group
// and share link, a latency measured afresh on every selection, and three lights
// that tell whether AI services answer through the running session.
//
// It knows no other view model: the main coordinator pushes the selection, the
// active server, the running state and the display options in, and answers the
// provider callbacks. A probe result that arrives after the selection moved on,
// or after the test was cancelled, is dropped; so is an AI answer that belongs to
// a session that has ended.
class ServerDetailViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString LatencyText READ LatencyText NOTIFY latencyTextChanged)
    Q_PROPERTY(bool IsProxyRunning READ IsProxyRunning NOTIFY isProxyRunningChanged)
    Q_PROPERTY(bool ShowLatencyInDetails READ ShowLatencyInDetails WRITE SetShowLatencyInDetails NOTIFY showLatencyInDetailsChanged)
    Q_PROPERTY(bool ShowAiUnlockInDetails READ ShowAiUnlockInDetails WRITE SetShowAiUnlockInDetails NOTIFY showAiUnlockInDetailsChanged)
    Q_PROPERTY(bool ShowGroupInDetails READ ShowGroupInDetails WRITE SetShowGroupInDetails NOTIFY showGroupInDetailsChanged)
    Q_PROPERTY(bool IsTestingLatency READ IsTestingLatency NOTIFY isTestingLatencyChanged)
    Q_PROPERTY(QString OpenAiStatusBrush READ openAiStatusBrushKey NOTIFY openAiStatusBrushChanged)
    Q_PROPERTY(QString ClaudeStatusBrush READ claudeStatusBrushKey NOTIFY claudeStatusBrushChanged)
    Q_PROPERTY(QString GeminiStatusBrush READ geminiStatusBrushKey NOTIFY geminiStatusBrushChanged)
    Q_PROPERTY(QString SelectedName READ SelectedName NOTIFY selectedNameChanged)
    Q_PROPERTY(QString FavoriteGlyph READ FavoriteGlyph NOTIFY favoriteGlyphChanged)
    Q_PROPERTY(QString SelectedNameAutomationText READ SelectedNameAutomationText NOTIFY selectedNameAutomationTextChanged)
    Q_PROPERTY(QString SelectedHostLabel READ SelectedHostLabel NOTIFY selectedHostLabelChanged)
    Q_PROPERTY(QString SelectedHost READ SelectedHost NOTIFY selectedHostChanged)
    Q_PROPERTY(QString SelectedPortLabel READ SelectedPortLabel NOTIFY selectedPortLabelChanged)
    Q_PROPERTY(QString SelectedPort READ SelectedPort NOTIFY selectedPortChanged)
    Q_PROPERTY(QString SelectedProtocol READ SelectedProtocol NOTIFY selectedProtocolChanged)
    Q_PROPERTY(QString SelectedSecurityLabel READ SelectedSecurityLabel NOTIFY selectedSecurityLabelChanged)
    Q_PROPERTY(QString SelectedEncryption READ SelectedEncryption NOTIFY selectedEncryptionChanged)
    Q_PROPERTY(QString SelectedTransport READ SelectedTransport NOTIFY selectedTransportChanged)
    Q_PROPERTY(int SelectedTransportVisibility READ selectedTransportVisibilityValue NOTIFY selectedTransportVisibilityChanged)
    Q_PROPERTY(QString SelectedShareLink READ SelectedShareLink NOTIFY selectedShareLinkChanged)
    Q_PROPERTY(bool CanCopyShareLink READ CanCopyShareLink NOTIFY canCopyShareLinkChanged)
    Q_PROPERTY(QString SelectedGroupName READ SelectedGroupName NOTIFY selectedGroupNameChanged)
    Q_PROPERTY(bool CanOpenGroup READ CanOpenGroup NOTIFY canOpenGroupChanged)
    Q_PROPERTY(int GroupVisibility READ groupVisibilityValue NOTIFY groupVisibilityChanged)
    Q_PROPERTY(int LatencyVisibility READ latencyVisibilityValue NOTIFY latencyVisibilityChanged)
    Q_PROPERTY(int AiUnlockVisibility READ aiUnlockVisibilityValue NOTIFY aiUnlockVisibilityChanged)
    Q_PROPERTY(bool CanTestLatency READ CanTestLatency NOTIFY canTestLatencyChanged)
    Q_PROPERTY(AsyncRelayCommand* OpenGroupCommand READ OpenGroupCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* TestLatencyCommand READ TestLatencyCommand CONSTANT)

public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;

    // The state an AI light shows. The view maps each level to a colour of its
    // theme; QML reads the level as its resource key ("StateNeutralBrush",
    // "StateSuccessBrush", "StateErrorBrush").
    enum class StatusLevel
    {
        Neutral,
        Success,
        Error
    };
    Q_ENUM(StatusLevel)

    ServerDetailViewModel(std::shared_ptr<ILatencyProber> latencyProber, std::shared_ptr<IAiUnlockChecker> aiChecker,
                          QObject* parent = nullptr);
    ~ServerDetailViewModel() override;

    // --- Stored state ---
    const ServerPtr& SelectedServer() const { return m_selectedServer; }
    void SetSelectedServer(ServerPtr server);
    const ServerPtr& ActiveServer() const { return m_activeServer; }
    void SetActiveServer(ServerPtr server);
    bool IsProxyRunning() const { return m_isProxyRunning; }
    QString LatencyText() const { return m_latencyText; }
    bool ShowLatencyInDetails() const { return m_showLatencyInDetails; }
    void SetShowLatencyInDetails(bool value);
    bool ShowAiUnlockInDetails() const { return m_showAiUnlockInDetails; }
    void SetShowAiUnlockInDetails(bool value);
    bool ShowGroupInDetails() const { return m_showGroupInDetails; }
    void SetShowGroupInDetails(bool value);
    bool IsTestingLatency() const { return m_isTestingLatency; }
    StatusLevel OpenAiStatusBrush() const { return m_openAiStatusBrush; }
    StatusLevel ClaudeStatusBrush() const { return m_claudeStatusBrush; }
    StatusLevel GeminiStatusBrush() const { return m_geminiStatusBrush; }

    // --- Computed ---
    QString SelectedName() const;
    QString FavoriteGlyph() const;
    QString SelectedNameAutomationText() const;
    QString SelectedHostLabel() const;
    QString SelectedHost() const;
    QString SelectedPortLabel() const;
    QString SelectedPort() const;
    QString SelectedProtocol() const;
    QString SelectedSecurityLabel() const;
    QString SelectedEncryption() const;
    QString SelectedTransport() const;
    Visibility SelectedTransportVisibility() const;
    QString SelectedShareLink() const;
    bool CanCopyShareLink() const;
    QString SelectedGroupName() const;
    bool CanOpenGroup() const;
    Visibility GroupVisibility() const;
    Visibility LatencyVisibility() const;
    Visibility AiUnlockVisibility() const;
    bool CanTestLatency() const;

    // --- Provider callbacks (harmless defaults until the coordinator sets them) ---
    std::function<ServerList()> ServersProvider = [] { return ServerList(); };
    std::function<QString(const ServerPtr&)> GroupNameProvider = [](const ServerPtr&) { return QString(); };
    // The running session's local proxy port; nothing while no session runs.
    std::function<std::optional<int>()> LocalProxyPortProvider = [] { return std::optional<int>(); };
    std::function<QCoro::Task<void>()> OpenGroupAction = []() -> QCoro::Task<void> { co_return; };
    // Where a measurement of the pane goes besides its own text, so that the
    // list's row shows the same figure (milliseconds, -1 for a failure).
    std::function<void(const ServerPtr&, int)> LatencyResultSink = [](const ServerPtr&, int) {};

    // --- Guards of the measurements ---
    int LatencyTestGeneration = 0;
    std::shared_ptr<CancellationSource> LatencyTestCancellation;
    std::shared_ptr<CancellationSource> AiUnlockCancellation;
    std::optional<AiUnlockStatus> OpenAiResult;
    std::optional<AiUnlockStatus> ClaudeResult;
    std::optional<AiUnlockStatus> GeminiResult;

    // --- Commands (made on first use, owned by the pane) ---
    AsyncRelayCommand* OpenGroupCommand();
    AsyncRelayCommand* TestLatencyCommand();

    // --- Operations ---
    // After the coordinator set ActiveServer for the new running state.
    void OnProxyRunningChanged(bool running);
    // The group label of the selected server may have changed.
    void RefreshGroupName();
    // Measures the selected server; a selection starts it without waiting.
    QCoro::Task<void> TestLatency();
    QCoro::Task<void> OpenGroup();
    // The first server of the list with that Id (ordinal); null for none or an empty id.
    ServerPtr ResolveChainServer(const NullableString& id) const;
    // The light level a resource key names: "StateSuccessBrush", "StateErrorBrush",
    // anything else neutral.
    static StatusLevel GetBrush(const QString& key);
    // The resource key of a level.
    static QString BrushKey(StatusLevel level);

signals:
    void latencyTextChanged();
    void isProxyRunningChanged();
    void showLatencyInDetailsChanged();
    void showAiUnlockInDetailsChanged();
    void showGroupInDetailsChanged();
    void isTestingLatencyChanged();
    void openAiStatusBrushChanged();
    void claudeStatusBrushChanged();
    void geminiStatusBrushChanged();
    void selectedNameChanged();
    void favoriteGlyphChanged();
    void selectedNameAutomationTextChanged();
    void selectedHostLabelChanged();
    void selectedHostChanged();
    void selectedPortLabelChanged();
    void selectedPortChanged();
    void selectedProtocolChanged();
    void selectedSecurityLabelChanged();
    void selectedEncryptionChanged();
    void selectedTransportChanged();
    void selectedTransportVisibilityChanged();
    void selectedShareLinkChanged();
    void canCopyShareLinkChanged();
    void selectedGroupNameChanged();
    void canOpenGroupChanged();
    void groupVisibilityChanged();
    void latencyVisibilityChanged();
    void aiUnlockVisibilityChanged();
    void canTestLatencyChanged();

private:
    void SetIsProxyRunning(bool value);
    void SetLatencyText(const QString& value);
    void SetIsTestingLatency(bool value);
    void SetStatusBrush(StatusLevel& field, StatusLevel value, const char* name);
    void OnSelectedServerChanged(const ServerPtr& oldServer);
    void OnServerPropertyChanged(const QString& propertyName);
    void RaiseServerFields();
    void ResetLatencyAfterEdit();
    void CancelPendingLatencyTest();
    void StartAiUnlockChecksIfNeeded();
    QCoro::Task<void> RunAiUnlockChecksAsync(int port);
    // Stores one check's status unless its run was cancelled meanwhile.
    QCoro::Task<void> RunOne(QCoro::Task<AiUnlockStatus> check, std::shared_ptr<CancellationSource> source,
                             std::optional<AiUnlockStatus> ServerDetailViewModel::*result);
    void UpdateAiUnlockDisplay();
    void ResetAiUnlockDisplay();
    bool IsChainSelected() const;
    QString ProtocolCode() const;

    QString openAiStatusBrushKey() const { return BrushKey(m_openAiStatusBrush); }
    QString claudeStatusBrushKey() const { return BrushKey(m_claudeStatusBrush); }
    QString geminiStatusBrushKey() const { return BrushKey(m_geminiStatusBrush); }
    int selectedTransportVisibilityValue() const { return int(SelectedTransportVisibility()); }
    int groupVisibilityValue() const { return int(GroupVisibility()); }
    int latencyVisibilityValue() const { return int(LatencyVisibility()); }
    int aiUnlockVisibilityValue() const { return int(AiUnlockVisibility()); }

    std::shared_ptr<ILatencyProber> m_latencyProber;
    std::shared_ptr<IAiUnlockChecker> m_aiChecker;

    ServerPtr m_selectedServer;
    ServerPtr m_activeServer;
    bool m_isProxyRunning = false;
    QString m_latencyText;
    bool m_showLatencyInDetails = false;
    bool m_showAiUnlockInDetails = false;
    bool m_showGroupInDetails = false;
    bool m_isTestingLatency = false;
    StatusLevel m_openAiStatusBrush = StatusLevel::Neutral;
    StatusLevel m_claudeStatusBrush = StatusLevel::Neutral;
    StatusLevel m_geminiStatusBrush = StatusLevel::Neutral;
    QMetaObject::Connection m_serverConnection;

    AsyncRelayCommand* m_openGroupCommand = nullptr;
    AsyncRelayCommand* m_testLatencyCommand = nullptr;
    AsyncTasks::Lifetime m_lifetime;
};
