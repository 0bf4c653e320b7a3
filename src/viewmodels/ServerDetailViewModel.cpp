/*
 * Drives the pane for one selected server: texts computed from its entry, a latency test and three
 * lights for AI services. A new selection moves the change listener to the new entry, drops the
 * running test, announces the computed properties and starts another test. Later edits of the
 * entry arrive through its propertyChanged signal and are mapped to the properties that depend on
 * them. The tests and checks are coroutines with a cancellation source and a lifetime token; after
 * waiting they consult these before they write to the pane, since the selection, the proxy or the
 * pane itself may have changed.
 */
#include "viewmodels/ServerDetailViewModel.h"

#include "links/NodeLinkSerializer.h"
#include "system/Loc.h"
#include "util/TextRules.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/IAiUnlockChecker.h"
#include "viewmodels/ILatencyProber.h"
#include "viewmodels/ViewModelsLog.h"

#include <QThreadPool>

#include <chrono>
#include <utility>
#include <vector>

namespace {

constexpr std::chrono::seconds ProbeTimeLimit{3};

QString text(const char* key)
{
    return Loc::GetString(QLatin1String(key));
}

Visibility visibleWhen(bool condition)
{
    return condition ? Visibility::Visible : Visibility::Collapsed;
}

bool isProtocol(const QString& code, const char* name)
{
    return TextRules::EqualsIgnoreCase(code, QString::fromLatin1(name));
}

// The changed properties of a server that leave its share link as it was.
bool leavesShareLink(const QString& propertyName)
{
    // A list of exceptions: a property not named here, a newly added one included, refreshes the
    // share link. Forgetting one costs a needless refresh, not a stale link.
    static const QStringList runtimeOnly = {
        QStringLiteral("IsChain"),     QStringLiteral("IsActive"),        QStringLiteral("LatencyMs"),       QStringLiteral("HasLatency"),
        QStringLiteral("LatencyText"), QStringLiteral("DisplayProtocol"), QStringLiteral("IsTestingLatency")};
    return runtimeOnly.contains(propertyName);
}

} // namespace

ServerDetailViewModel::ServerDetailViewModel(std::shared_ptr<ILatencyProber> latencyProber, std::shared_ptr<IAiUnlockChecker> aiChecker,
                                             QObject* parent)
    : ObservableObject(parent)
    , m_latencyProber(std::move(latencyProber))
    , m_aiChecker(std::move(aiChecker))
{
    SetLatencyText(text("ServerDetail_NotTested"));
    SetShowLatencyInDetails(true);
    SetShowAiUnlockInDetails(true);
    SetShowGroupInDetails(true);
    ResetAiUnlockDisplay();
}

ServerDetailViewModel::~ServerDetailViewModel()
{
    // The entry is shared and may outlive the pane. Qt itself would drop the connection only in
    // the QObject destructor, when the members of this class are already gone.
    disconnect(m_serverConnection);
    // Work still under way finds the pane gone and drops its answers; stop it early.
    if (LatencyTestCancellation)
        LatencyTestCancellation->cancel();
    if (AiUnlockCancellation)
        AiUnlockCancellation->cancel();
}

// ---------------------------------------------------------------- stored state

void ServerDetailViewModel::SetSelectedServer(ServerPtr server)
{
    // Compares the pointers, not the contents: choosing the same entry again does not start
    // another latency test.
    if (m_selectedServer == server)
        return;
    static const PropertyNames names("SelectedServer");
    OnPropertiesChanging(names);
    ServerPtr old = std::exchange(m_selectedServer, std::move(server));
    // Runs between the two notifications, so whoever hears that SelectedServer changed finds the
    // pane already listening to the new entry and its test begun.
    OnSelectedServerChanged(old);
    OnPropertiesChanged(names);
}

void ServerDetailViewModel::SetActiveServer(ServerPtr server)
{
    static const PropertyNames names("ActiveServer");
    // The lights depend on whether the selected server is the active one, so they are worked out
    // again here although the stored answers stay the same.
    SetProperty(m_activeServer, std::move(server), names, [this] { UpdateAiUnlockDisplay(); });
}

void ServerDetailViewModel::SetIsProxyRunning(bool value)
{
    static const PropertyNames names("IsProxyRunning");
    SetProperty(m_isProxyRunning, value, names, [this] { UpdateAiUnlockDisplay(); });
}

void ServerDetailViewModel::SetLatencyText(const QString& value)
{
    SetProperty(m_latencyText, value, QStringLiteral("LatencyText"));
}

void ServerDetailViewModel::SetShowLatencyInDetails(bool value)
{
    // The names in braces are computed properties that follow the stored one and are announced
    // with it.
    static const PropertyNames names("ShowLatencyInDetails", {"LatencyVisibility"});
    SetProperty(m_showLatencyInDetails, value, names);
}

void ServerDetailViewModel::SetShowAiUnlockInDetails(bool value)
{
    static const PropertyNames names("ShowAiUnlockInDetails", {"AiUnlockVisibility"});
    // While the row is hidden no checks are started, so showing it may be the first chance to run
    // them for a proxy that is already up.
    SetProperty(m_showAiUnlockInDetails, value, names, [this] {
        if (m_showAiUnlockInDetails)
            StartAiUnlockChecksIfNeeded();
    });
}

void ServerDetailViewModel::SetShowGroupInDetails(bool value)
{
    static const PropertyNames names("ShowGroupInDetails", {"GroupVisibility"});
    SetProperty(m_showGroupInDetails, value, names);
}

void ServerDetailViewModel::SetIsTestingLatency(bool value)
{
    static const PropertyNames names("IsTestingLatency");
    // CanTestLatency and the command's enabled state derive from this flag. Announcing them here
    // spares the callers from doing it.
    SetProperty(m_isTestingLatency, value, names, [this] {
        OnPropertyChanged(QStringLiteral("CanTestLatency"));
        RequeryCommands({m_testLatencyCommand});
    });
}

void ServerDetailViewModel::SetStatusBrush(StatusLevel& field, StatusLevel value, const char* name)
{
    SetProperty(field, value, QLatin1String(name));
}

// ---------------------------------------------------------------- computed

bool ServerDetailViewModel::IsChainSelected() const
{
    return m_selectedServer && m_selectedServer->IsChain();
}

QString ServerDetailViewModel::ProtocolCode() const
{
    return m_selectedServer ? m_selectedServer->protocolText() : QString();
}

QString ServerDetailViewModel::SelectedName() const
{
    // Only a missing name falls back to the placeholder; a name that is present but empty is
    // returned as it is.
    if (!m_selectedServer || !m_selectedServer->Name())
        return text("ServerDetail_NoServer");
    return *m_selectedServer->Name();
}

QString ServerDetailViewModel::FavoriteGlyph() const
{
    // A star the desktop's fonts all have.
    return m_selectedServer && m_selectedServer->IsFavorite() ? QStringLiteral(" \u2605") : QString();
}

QString ServerDetailViewModel::SelectedNameAutomationText() const
{
    if (m_selectedServer && m_selectedServer->IsFavorite())
        return SelectedName() + u' ' + text("ServerDetail_Favorited");
    return SelectedName();
}

QString ServerDetailViewModel::SelectedHostLabel() const
{
    return IsChainSelected() ? text("ServerDetail_Entry") : text("ServerDetail_Address");
}

QString ServerDetailViewModel::SelectedHost() const
{
    if (!m_selectedServer)
        return QStringLiteral("-");
    // For a chain, the host and port rows carry the names of its entry and exit servers. An id
    // that finds no server and a server with an empty name both give the "missing" text.
    if (IsChainSelected()) {
        const ServerPtr entry = ResolveChainServer(m_selectedServer->ChainEntryServerId());
        if (!entry || TextRules::IsNullOrEmpty(entry->Name()))
            return text("ServerDetail_EntryMissing");
        return *entry->Name();
    }
    return m_selectedServer->Host().value_or(QStringLiteral("-"));
}

QString ServerDetailViewModel::SelectedPortLabel() const
{
    return IsChainSelected() ? text("ServerDetail_Exit") : text("ServerDetail_Port");
}

QString ServerDetailViewModel::SelectedPort() const
{
    if (!m_selectedServer)
        return QStringLiteral("-");
    if (IsChainSelected()) {
        const ServerPtr exit = ResolveChainServer(m_selectedServer->ChainExitServerId());
        if (!exit || TextRules::IsNullOrEmpty(exit->Name()))
            return text("ServerDetail_ExitMissing");
        return *exit->Name();
    }
    return QString::number(m_selectedServer->Port());
}

QString ServerDetailViewModel::SelectedProtocol() const
{
    if (!m_selectedServer)
        return QStringLiteral("-");
    return ServerEntry::GetDisplayProtocol(m_selectedServer->Protocol());
}

QString ServerDetailViewModel::SelectedSecurityLabel() const
{
    // Without a server this is an empty text, so it can be read before the null check.
    const QString protocol = ProtocolCode();
    if (!m_selectedServer)
        return text("ServerDetail_Security");
    if (isProtocol(protocol, "ss"))
        return text("ServerDetail_Encryption");
    if (isProtocol(protocol, "socks") || isProtocol(protocol, "http"))
        return text("ServerDetail_AuthLabel");
    if (isProtocol(protocol, "chain"))
        return text("ServerDetail_ChainLabel");
    return text("ServerDetail_Security");
}

QString ServerDetailViewModel::SelectedEncryption() const
{
    if (!m_selectedServer)
        return QStringLiteral("-");
    const QString protocol = ProtocolCode();
    if (isProtocol(protocol, "socks") || isProtocol(protocol, "http")) {
        // Both must be blank to count as no authentication: a user name with an empty password
        // still shows as user and password.
        const bool anonymous
            = TextRules::IsNullOrWhiteSpace(m_selectedServer->Username()) && TextRules::IsNullOrWhiteSpace(m_selectedServer->Password());
        return anonymous ? text("ServerDetail_NoAuth") : text("ServerDetail_UserPass");
    }
    if (isProtocol(protocol, "chain")) {
        const ServerPtr entry = ResolveChainServer(m_selectedServer->ChainEntryServerId());
        const ServerPtr exit = ResolveChainServer(m_selectedServer->ChainExitServerId());
        // An end that can't be found becomes "?" and the other one still shows, so a chain whose
        // exit was deleted reads as the entry's protocol followed by "-> ?".
        const QString entryText = entry ? entry->DisplayProtocol() : QStringLiteral("?");
        const QString exitText = exit ? exit->DisplayProtocol() : QStringLiteral("?");
        return entryText + QStringLiteral(" -> ") + exitText;
    }
    // Stored links and hand-entered servers without a cipher carry an empty
    // text rather than none at all; either way the row shows the placeholder.
    const std::optional<QString>& encryption = m_selectedServer->Encryption();
    if (TextRules::IsNullOrWhiteSpace(encryption))
        return QStringLiteral("-");
    // "None" is the stored label of a server without TLS, not a cipher's name
    // (an ss cipher "none" is shown as written): it is shown in the person's language.
    if (*encryption == QLatin1String("None"))
        return text("ServerDetail_NoEncryption");
    return *encryption;
}

QString ServerDetailViewModel::SelectedTransport() const
{
    if (!m_selectedServer)
        return QStringLiteral("-");
    const QString protocol = ProtocolCode();
    // Decided by the protocol before the network is looked at, so whatever network text such an
    // entry carries has no effect. For the other protocols an empty or unknown network ends up as
    // TCP.
    if (isProtocol(protocol, "hysteria2") || isProtocol(protocol, "wireguard"))
        return QStringLiteral("UDP");
    const QString network = m_selectedServer->networkText();
    if (isProtocol(network, "ws"))
        return QStringLiteral("WebSocket");
    if (isProtocol(network, "grpc"))
        return QStringLiteral("gRPC");
    if (isProtocol(network, "xhttp"))
        return QStringLiteral("XHTTP");
    return QStringLiteral("TCP");
}

Visibility ServerDetailViewModel::SelectedTransportVisibility() const
{
    return visibleWhen(!IsChainSelected());
}

QString ServerDetailViewModel::SelectedShareLink() const
{
    if (!m_selectedServer)
        return QString();
    // Serialized anew at each read, nothing is cached; CanCopyShareLink does the same work once
    // more. An entry that has no link form gives an empty text, which turns copying off.
    return NodeLinkSerializer::ToLink(m_selectedServer).value_or(QString());
}

bool ServerDetailViewModel::CanCopyShareLink() const
{
    return !TextRules::IsWhiteSpaceOnly(SelectedShareLink());
}

QString ServerDetailViewModel::SelectedGroupName() const
{
    // The provider is called even when nothing is selected, so it has to accept a null server.
    return GroupNameProvider ? GroupNameProvider(m_selectedServer) : QString();
}

bool ServerDetailViewModel::CanOpenGroup() const
{
    return m_selectedServer && !TextRules::IsNullOrEmpty(m_selectedServer->SubscriptionId());
}

Visibility ServerDetailViewModel::GroupVisibility() const
{
    return visibleWhen(m_showGroupInDetails && CanOpenGroup());
}

Visibility ServerDetailViewModel::LatencyVisibility() const
{
    return visibleWhen(m_showLatencyInDetails);
}

Visibility ServerDetailViewModel::AiUnlockVisibility() const
{
    return visibleWhen(m_showAiUnlockInDetails);
}

bool ServerDetailViewModel::CanTestLatency() const
{
    return m_selectedServer && !m_isTestingLatency;
}

ServerDetailViewModel::ServerPtr ServerDetailViewModel::ResolveChainServer(const NullableString& id) const
{
    // An empty id, an absent provider and an id without a match all end in null; callers must be
    // ready for each.
    if (TextRules::IsNullOrEmpty(id) || !ServersProvider)
        return nullptr;
    const ServerList servers = ServersProvider();
    // A linear search in which the first match wins. The list may hold null entries, hence the
    // check before the id is read.
    for (const ServerPtr& server : servers) {
        if (server && server->Id() == *id)
            return server;
    }
    return nullptr;
}

// The inverse of BrushKey for the three known keys; any other key counts as neutral.
ServerDetailViewModel::StatusLevel ServerDetailViewModel::GetBrush(const QString& key)
{
    if (key == QLatin1String("StateSuccessBrush"))
        return StatusLevel::Success;
    if (key == QLatin1String("StateErrorBrush"))
        return StatusLevel::Error;
    return StatusLevel::Neutral;
}

QString ServerDetailViewModel::BrushKey(StatusLevel level)
{
    switch (level) {
    case StatusLevel::Success:
        return QStringLiteral("StateSuccessBrush");
    case StatusLevel::Error:
        return QStringLiteral("StateErrorBrush");
    // Neutral shares the return below the switch, which also covers a value outside the enum.
    // Without a default label the compiler can still warn when a level is added and not handled.
    case StatusLevel::Neutral:
        break;
    }
    return QStringLiteral("StateNeutralBrush");
}

// ---------------------------------------------------------------- selection and edits

void ServerDetailViewModel::OnSelectedServerChanged(const ServerPtr& oldServer)
{
    Q_UNUSED(oldServer);
    // The former entry is cut off before the new one is connected; otherwise edits of a server no
    // longer shown would go on refreshing the pane.
    disconnect(m_serverConnection);
    m_serverConnection = {};
    if (m_selectedServer)
        m_serverConnection
            = connect(m_selectedServer.get(), &ObservableObject::propertyChanged, this, &ServerDetailViewModel::OnServerPropertyChanged);

    // Has to come before TestLatency, which notes the current generation: raising it afterwards
    // would make the new test outdated from the start.
    CancelPendingLatencyTest();
    RaiseServerFields();
    UpdateAiUnlockDisplay();
    // A QCoro task runs up to its first suspension within the call, so the "testing" text is in
    // place before this method returns. Without a server there is nothing to measure and the text
    // goes back to its initial state.
    if (m_selectedServer)
        AsyncTasks::detach(TestLatency(), QStringLiteral("Latency test of the selected server"));
    else
        SetLatencyText(text("ServerDetail_NotTested"));
}

void ServerDetailViewModel::RaiseServerFields()
{
    // Computed properties have no change detection of their own. A new one that reads the entry
    // must be named in this method for selections and in OnServerPropertyChanged for single edits,
    // or the view keeps the old text.
    for (const char* name : {"SelectedName", "SelectedHostLabel", "SelectedHost", "SelectedPortLabel", "SelectedPort", "SelectedProtocol",
                             "FavoriteGlyph", "SelectedNameAutomationText"})
        OnPropertyChanged(QLatin1String(name));
    RefreshGroupName();
    for (const char* name : {"SelectedSecurityLabel", "SelectedEncryption", "SelectedTransport", "SelectedTransportVisibility",
                             "SelectedShareLink", "CanCopyShareLink", "CanTestLatency"})
        OnPropertyChanged(QLatin1String(name));
    // The command is made on first request, so the pointer passed here may still be null.
    RequeryCommands({m_testLatencyCommand});
}

void ServerDetailViewModel::ResetLatencyAfterEdit()
{
    // The old figure belongs to the address before the edit. The cancel raises the generation, so
    // a probe still on its way can't write over the text set next. No new test is started here.
    CancelPendingLatencyTest();
    SetLatencyText(text("ServerDetail_NotTested"));
}

void ServerDetailViewModel::OnServerPropertyChanged(const QString& propertyName)
{
    auto raise = [this](std::initializer_list<const char*> names) {
        for (const char* name : names)
            OnPropertyChanged(QLatin1String(name));
    };

    if (propertyName.isEmpty()) {
        // Every property may have changed.
        CancelPendingLatencyTest();
        // Announces the link and group properties as well, which is why this branch can return
        // before the share link step at the end.
        RaiseServerFields();
        SetLatencyText(text("ServerDetail_NotTested"));
        return;
    }

    if (propertyName == QLatin1String("Name")) {
        raise({"SelectedName", "SelectedNameAutomationText"});
    } else if (propertyName == QLatin1String("Host")) {
        raise({"SelectedHostLabel", "SelectedHost"});
        ResetLatencyAfterEdit();
    } else if (propertyName == QLatin1String("Port")) {
        raise({"SelectedPortLabel", "SelectedPort"});
        ResetLatencyAfterEdit();
    } else if (propertyName == QLatin1String("Protocol")) {
        raise({"SelectedProtocol", "SelectedHostLabel", "SelectedHost", "SelectedPortLabel", "SelectedPort", "SelectedSecurityLabel",
               "SelectedTransport", "SelectedTransportVisibility"});
    } else if (propertyName == QLatin1String("Username") || propertyName == QLatin1String("Password")
               || propertyName == QLatin1String("Encryption")) {
        raise({"SelectedEncryption"});
    } else if (propertyName == QLatin1String("Network")) {
        raise({"SelectedTransport"});
    } else if (propertyName == QLatin1String("IsFavorite")) {
        raise({"FavoriteGlyph", "SelectedNameAutomationText"});
    } else if (propertyName == QLatin1String("SubscriptionId")) {
        RefreshGroupName();
    } else if (propertyName == QLatin1String("ChainEntryServerId")) {
        // The entry server appears in two rows: its name as the host, its protocol as the first
        // half of the encryption text. The exit server does the same with the port row and the
        // second half.
        raise({"SelectedHost", "SelectedEncryption"});
        ResetLatencyAfterEdit();
    } else if (propertyName == QLatin1String("ChainExitServerId")) {
        raise({"SelectedPort", "SelectedEncryption"});
    } else if (propertyName == QLatin1String("LatencyMs")) {
        // A test of the list measured the server: the pane shows that figure
        // too. Its own test, while one runs, has the last word.
        if (!m_isTestingLatency && m_selectedServer->LatencyMs())
            SetLatencyText(m_selectedServer->LatencyText());
    }

    // Independent of the branches above: a change of Name refreshes its own texts and then the
    // link, and a property without a branch still refreshes the link.
    if (!leavesShareLink(propertyName))
        raise({"SelectedShareLink", "CanCopyShareLink"});
}

void ServerDetailViewModel::RefreshGroupName()
{
    // The three properties and the command are kept together because they all follow the selected
    // entry's group; announcing only some could leave a visible row with a dead button.
    OnPropertyChanged(QStringLiteral("SelectedGroupName"));
    OnPropertyChanged(QStringLiteral("GroupVisibility"));
    OnPropertyChanged(QStringLiteral("CanOpenGroup"));
    RequeryCommands({m_openGroupCommand});
}

// ---------------------------------------------------------------- latency

QCoro::Task<void> ServerDetailViewModel::TestLatency()
{
    // The frame keeps its own pointer: the selection may change during the wait, and the
    // comparison afterwards needs the server that was really probed.
    const ServerPtr server = m_selectedServer;
    if (!server)
        co_return;
    // Tells apart two tests of the same server. Select A at generation 5, B at 6 and A again at 7:
    // when the first probe of A returns, the server matches the selection, but 5 is not 7 and its
    // answer is dropped.
    const int generation = LatencyTestGeneration;
    auto source = std::make_shared<CancellationSource>();
    // Replaces whatever source was there without cancelling it. A selection has cancelled the
    // former test by now, and the command's condition is false while a test runs.
    LatencyTestCancellation = source;
    if (!m_isTestingLatency)
        SetIsTestingLatency(true);
    SetLatencyText(text("ServerDetail_Testing"));
    // Fetched once before the wait, so the probe works on this list; without a provider it gets an
    // empty one.
    const ServerList snapshot = ServersProvider ? ServersProvider() : ServerList();

    const auto alive = m_lifetime.alive();
    // Keeps the prober alive through the wait even if the pane, and with it the member, is
    // destroyed.
    std::shared_ptr<ILatencyProber> prober = m_latencyProber;
    std::optional<ILatencyProber::Result> result;
    try {
        result = co_await prober->ProbeAsync(server, snapshot, ProbeTimeLimit, source->token());
    } catch (const OperationCanceledError&) {
        // A newer selection or an edit took over; it shows its own text.
    } catch (const std::exception& e) {
        // The probe reports its failures as statuses; anything else still ends the test.
        qCWarning(lcViewModels) << "Latency probe failed:" << e.what();
        result = ILatencyProber::Result{ILatencyProber::Status::Failed, std::nullopt};
    }
    // From here on the members may be gone. The check has to stay ahead of stillCurrent, which
    // reads them.
    if (!alive)
        co_return;

    auto stillCurrent
        = [&] { return generation == LatencyTestGeneration && !source->isCancellationRequested() && m_selectedServer == server; };
    if (result && stillCurrent()) {
        // A figure counts only with the status Success. A measured 42 reaches the sink as 42; a
        // timeout or a failure reaches it as -1.
        const bool measured = result->status == ILatencyProber::Status::Success && result->milliseconds;
        // The sink is called while m_isTestingLatency is still set. If it stores the figure in the
        // entry, OnServerPropertyChanged ignores that LatencyMs change and the text comes from the
        // switch below.
        if (LatencyResultSink)
            LatencyResultSink(server, measured ? *result->milliseconds : -1);
        switch (result->status) {
        case ILatencyProber::Status::Success:
            SetLatencyText(Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {result->milliseconds.value_or(0)}));
            break;
        case ILatencyProber::Status::TimedOut:
            SetLatencyText(text("ServerDetail_Timeout"));
            break;
        case ILatencyProber::Status::Failed:
            SetLatencyText(text("ServerDetail_Failed"));
            break;
        }
    }
    // A later test may have put its own source here; clearing that one would leave it impossible
    // to cancel.
    if (LatencyTestCancellation == source)
        LatencyTestCancellation.reset();
    // Asked again because the notifications above can lead to a new selection, whose test then
    // owns the flag. An outdated test leaves the flag alone: CancelPendingLatencyTest has already
    // cleared it.
    if (stillCurrent() && m_isTestingLatency)
        SetIsTestingLatency(false);
}

void ServerDetailViewModel::CancelPendingLatencyTest()
{
    // Takes effect at once, whereas the cancel below runs later on a pool thread. An answer that
    // arrives in between is already outdated by its number.
    ++LatencyTestGeneration;
    std::shared_ptr<CancellationSource> source = std::exchange(LatencyTestCancellation, nullptr);
    if (m_isTestingLatency)
        SetIsTestingLatency(false);
    // Cancelling runs the probe's clean-up callbacks; keep them off the UI thread.
    if (source)
        QThreadPool::globalInstance()->start([source] { source->cancel(); });
}

QCoro::Task<void> ServerDetailViewModel::OpenGroup()
{
    // The local copy keeps the callable and what it captured alive until its task is done, even if
    // OpenGroupAction is replaced or the pane goes meanwhile.
    std::function<QCoro::Task<void>()> action = OpenGroupAction;
    if (action)
        co_await action();
}

// ---------------------------------------------------------------- AI services

void ServerDetailViewModel::OnProxyRunningChanged(bool running)
{
    // Emptying the member matters as much as the cancel: a source left in place reads as a round
    // under way and would keep StartAiUnlockChecksIfNeeded from starting another.
    if (std::shared_ptr<CancellationSource> source = std::exchange(AiUnlockCancellation, nullptr))
        source->cancel();
    SetIsProxyRunning(running);
    // The answers belong to the proxy state they were obtained in. They must be gone before the
    // start below, which takes even one stored answer as a finished round.
    OpenAiResult.reset();
    ClaudeResult.reset();
    GeminiResult.reset();
    // SetIsProxyRunning refreshed the lights, if at all, with the old answers still stored, so
    // they are worked out again now.
    UpdateAiUnlockDisplay();
    StartAiUnlockChecksIfNeeded();
}

void ServerDetailViewModel::StartAiUnlockChecksIfNeeded()
{
    if (!m_isProxyRunning || !m_showAiUnlockInDetails || AiUnlockCancellation)
        return;
    // One answer is enough to count as done. If one check answers and two end in an exception,
    // those two lights stay neutral until the proxy state is reported again; if all three do,
    // showing the row again tries anew.
    if (OpenAiResult || ClaudeResult || GeminiResult)
        return;
    // Without a port no source is set and no answer stored, so the next trigger simply tries
    // again.
    const std::optional<int> port = LocalProxyPortProvider ? LocalProxyPortProvider() : std::nullopt;
    if (!port)
        return;
    AsyncTasks::detach(RunAiUnlockChecksAsync(*port), QStringLiteral("AI service checks"));
}

QCoro::Task<void> ServerDetailViewModel::RunAiUnlockChecksAsync(int port)
{
    auto source = std::make_shared<CancellationSource>();
    // Stored before the first wait, so that a second trigger during the round sees it and returns.
    AiUnlockCancellation = source;
    const auto alive = m_lifetime.alive();
    std::shared_ptr<IAiUnlockChecker> checker = m_aiChecker;
    const CancellationToken token = source->token();

    // The checks start as they are called, so the three run side by side and the round takes about
    // as long as the slowest. The member pointer tells RunOne where its answer goes.
    std::vector<QCoro::Task<void>> checks;
    checks.push_back(RunOne(checker->CheckOpenAiAsync(port, token), source, &ServerDetailViewModel::OpenAiResult));
    checks.push_back(RunOne(checker->CheckClaudeAsync(port, token), source, &ServerDetailViewModel::ClaudeResult));
    checks.push_back(RunOne(checker->CheckGeminiAsync(port, token), source, &ServerDetailViewModel::GeminiResult));
    co_await AsyncTasks::whenAll(std::move(checks));

    // The lifetime is tested first because the comparison reads a member. A cancelled round finds
    // null or a newer round's source here and leaves it.
    if (alive && AiUnlockCancellation == source)
        AiUnlockCancellation.reset();
}

QCoro::Task<void> ServerDetailViewModel::RunOne(QCoro::Task<AiUnlockStatus> check, std::shared_ptr<CancellationSource> source,
                                                std::optional<AiUnlockStatus> ServerDetailViewModel::*result)
{
    const auto alive = m_lifetime.alive();
    AiUnlockStatus status = AiUnlockStatus::Unknown;
    try {
        status = co_await std::move(check);
    } catch (const OperationCanceledError&) {
        co_return;
    } catch (const std::exception& e) {
        // The checks report failures as statuses; an unexpected failure leaves the light neutral.
        qCWarning(lcViewModels) << "AI service check failed:" << e.what();
        co_return;
    }
    // A check may complete just as it is cancelled and then throws nothing; this test keeps its
    // answer out of the next proxy session.
    if (!alive || source->isCancellationRequested())
        co_return;
    // Unknown is stored too: the light stays neutral, but the check counts as answered. Each light
    // changes as its own answer comes in, without waiting for the others.
    this->*result = status;
    UpdateAiUnlockDisplay();
}

void ServerDetailViewModel::UpdateAiUnlockDisplay()
{
    // The answers describe the connection through the active server, so another selection shows
    // neutral lights. The null check is needed because two null pointers would compare equal. The
    // answers themselves are kept, and selecting the active server again brings the lights back
    // without a new check.
    if (!m_isProxyRunning || !m_selectedServer || m_selectedServer != m_activeServer) {
        ResetAiUnlockDisplay();
        return;
    }
    auto levelOf = [](const std::optional<AiUnlockStatus>& status) {
        // An empty optional equals neither value, so a check not yet answered falls through to
        // neutral just as Unknown does.
        if (status == AiUnlockStatus::Unlocked)
            return GetBrush(QStringLiteral("StateSuccessBrush"));
        if (status == AiUnlockStatus::Blocked)
            return GetBrush(QStringLiteral("StateErrorBrush"));
        return GetBrush(QStringLiteral("StateNeutralBrush"));
    };
    SetStatusBrush(m_openAiStatusBrush, levelOf(OpenAiResult), "OpenAiStatusBrush");
    SetStatusBrush(m_claudeStatusBrush, levelOf(ClaudeResult), "ClaudeStatusBrush");
    SetStatusBrush(m_geminiStatusBrush, levelOf(GeminiResult), "GeminiStatusBrush");
}

void ServerDetailViewModel::ResetAiUnlockDisplay()
{
    // Touches the lights only; stored answers remain until the proxy state is reported again.
    const StatusLevel neutral = GetBrush(QStringLiteral("StateNeutralBrush"));
    SetStatusBrush(m_openAiStatusBrush, neutral, "OpenAiStatusBrush");
    SetStatusBrush(m_claudeStatusBrush, neutral, "ClaudeStatusBrush");
    SetStatusBrush(m_geminiStatusBrush, neutral, "GeminiStatusBrush");
}

// ---------------------------------------------------------------- commands

AsyncRelayCommand* ServerDetailViewModel::OpenGroupCommand()
{
    // Made on first request and handed out again afterwards. The pane is its QObject parent and
    // deletes it, so the lambdas' captured pointer is good for as long as the command exists.
    if (!m_openGroupCommand)
        m_openGroupCommand = new AsyncRelayCommand([this] { return OpenGroup(); }, [this] { return CanOpenGroup(); }, this);
    return m_openGroupCommand;
}

AsyncRelayCommand* ServerDetailViewModel::TestLatencyCommand()
{
    // The condition is only read when asked for, so a change of selection or of the testing flag
    // has to be followed by RequeryCommands for the button to notice.
    if (!m_testLatencyCommand)
        m_testLatencyCommand = new AsyncRelayCommand([this] { return TestLatency(); }, [this] { return CanTestLatency(); }, this);
    return m_testLatencyCommand;
}
