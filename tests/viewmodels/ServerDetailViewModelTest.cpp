/*
 * Drives ServerDetailViewModel, the details pane of one selected server, through fakes for the
 * latency probe and the AI service checks. Selecting a server fills the text fields and starts a
 * probe; a running session on the active server starts three checks, shown as lights. A test
 * usually selects or starts something, answers a recorded call by its index and spins the event
 * loop until the view model has taken the answer. Many tests concern answers that arrive late,
 * after another selection, an edit, a stop or the end of the view model, and which must then
 * change nothing.
 */
#include "viewmodels/ServerDetailViewModel.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeAiUnlockChecker.h"
#include "../fakes/FakeLatencyProber.h"

#include "system/Loc.h"

#include "support/Announcements.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;
using Level = ServerDetailViewModel::StatusLevel;
using ProbeStatus = ILatencyProber::Status;

// The default host and port give a complete address to tests that do not care about it; the field
// table below expects exactly these values back. The host is from a range reserved for
// documentation.
ServerPtr makeServer(const QString& name, const QString& protocol, const QString& host = QStringLiteral("198.51.100.7"), int port = 443)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(name);
    server->SetProtocol(protocol);
    server->SetHost(host);
    server->SetPort(port);
    return server;
}

// Owns the fakes and the view model and lets each test change what the providers return. The
// providers capture the fixture and read its members when called, so changes to servers or port
// made after SetUp are seen.
class ServerDetailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vm = std::make_unique<ServerDetailViewModel>(prober, checker);
        vm->ServersProvider = [this] { return servers; };
        vm->LocalProxyPortProvider = [this] { return port; };
    }

    void TearDown() override
    {
        // Whatever is still measuring ends through its cancellation, so no work outlives the test.
        vm.reset();
        // The fakes must outlive the view model for this check: they are asked, after it is gone,
        // whether each call they recorded has ended. A call that is neither answered nor cancelled
        // fails the test after 5 seconds.
        EXPECT_TRUE(TestAwait::spinUntil([this] { return prober->allSettled() && checker->allSettled(); }, 5000));
    }

    // Lets queued answers and cancellations arrive.
    void settle()
    {
        // Handling one event can post another, so a single pass might stop too early. Tests use
        // this where nothing is supposed to change and there is thus no condition to spin on.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Selects the server and answers its probe.
    void selectAndMeasure(const ServerPtr& server, ILatencyProber::Result result)
    {
        // Selecting must have started a new probe, because the answer goes to the newest recorded
        // call: with three calls recorded, index 2 is answered. The assertion below leaves only
        // this helper when it fails, not the calling test.
        vm->SetSelectedServer(server);
        prober->answer(int(prober->calls().size()) - 1, result);
        ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->IsTestingLatency(); }, 5000));
    }

    // Same order as the checks are started in, so light 0, 1 or 2 belongs to the checker call of
    // that index within a run.
    QList<Level> lights() const { return {vm->OpenAiStatusBrush(), vm->ClaudeStatusBrush(), vm->GeminiStatusBrush()}; }

    // A session runs on the server, and its three checks were started.
    void runSessionOn(const ServerPtr& server)
    {
        // The active server is set first, so that the session is already tied to its server when
        // the running state starts the checks.
        vm->SetActiveServer(server);
        vm->OnProxyRunningChanged(true);
    }

    std::shared_ptr<FakeLatencyProber> prober = std::make_shared<FakeLatencyProber>();
    std::shared_ptr<FakeAiUnlockChecker> checker = std::make_shared<FakeAiUnlockChecker>();
    std::unique_ptr<ServerDetailViewModel> vm;
    QList<ServerPtr> servers;
    // Without a value there is no local proxy to check through, and the checks do not start.
    std::optional<int> port = 10808;
};

} // namespace

// ---------------------------------------------------------------- the fields

struct FieldCase
{
    const char* name;
    // Builds the server to select and may add others to the list it is given, which the view model
    // sees through ServersProvider. A null result stands for no selection.
    std::function<ServerPtr(QList<ServerPtr>&)> make;
    QString hostLabel, host, portLabel, port, securityLabel, encryption, transport;
    Visibility transportVisibility;
};

TEST_F(ServerDetailTest, FieldsFollowTheProtocolOfTheSelectedServer)
{
    // The inner lambda runs long after this one has returned, so it copies its captures. Only the
    // pointers are copied, which is enough because the callers pass string literals.
    auto plain = [](const char* protocol, const char* network) {
        return [=](QList<ServerPtr>&) {
            ServerPtr s = makeServer(QStringLiteral("s"), QString::fromLatin1(protocol));
            s->SetNetwork(QString::fromLatin1(network));
            s->SetEncryption(QStringLiteral("TLS"));
            return s;
        };
    };
    // A chain over two servers of the list; `withEntry` false leaves the entry out.
    auto chain = [](bool withEntry) {
        return [=](QList<ServerPtr>& list) {
            ServerPtr entry = makeServer(QStringLiteral("Entry A"), QStringLiteral("vless"));
            ServerPtr exit = makeServer(QStringLiteral("Exit B"), QStringLiteral("ss"));
            // The entry's id is stored in the chain either way. When the entry is left out of the
            // list, the id finds nothing, and the pane shows the missing text as host and "?" in
            // the chain label, while the exit still resolves to "Exit B" and "Shadowsocks".
            if (withEntry)
                list << entry;
            list << exit;
            ServerPtr c = makeServer(QStringLiteral("c"), QStringLiteral("Chain"));
            c->SetChainEntryServerId(entry->Id());
            c->SetChainExitServerId(exit->Id());
            return c;
        };
    };
    const QString address = text("ServerDetail_Address");
    const QString portLabel = text("ServerDetail_Port");
    const QString security = text("ServerDetail_Security");
    const FieldCase cases[] = {
        {"no server", [](QList<ServerPtr>&) { return ServerPtr(); }, address, "-", portLabel, "-", security, "-", "-", Visibility::Visible},
        {"vless over ws", plain("vless", "ws"), address, "198.51.100.7", portLabel, "443", security, "TLS", "WebSocket",
         Visibility::Visible},
        {"vmess over grpc in capitals", plain("VMESS", "GRPC"), address, "198.51.100.7", portLabel, "443", security, "TLS", "gRPC",
         Visibility::Visible},
        {"trojan without a network", plain("trojan", ""), address, "198.51.100.7", portLabel, "443", security, "TLS", "TCP",
         Visibility::Visible},
        {"ss names its cipher",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("ss"));
             s->SetEncryption(QStringLiteral("aes-256-gcm"));
             // The network still decides the transport of an ss server; only the security label
             // differs, naming the cipher as encryption.
             s->SetNetwork(QStringLiteral("xhttp"));
             return s;
         },
         address, "198.51.100.7", portLabel, "443", text("ServerDetail_Encryption"), "aes-256-gcm", "XHTTP", Visibility::Visible},
        {"hysteria2 is UDP whatever its network", plain("hysteria2", "ws"), address, "198.51.100.7", portLabel, "443", security, "TLS",
         "UDP", Visibility::Visible},
        {"wireguard is UDP", plain("wireguard", "tcp"), address, "198.51.100.7", portLabel, "443", security, "TLS", "UDP",
         Visibility::Visible},
        {"SOCKS with a user name only",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("SOCKS"));
             // One of the two credentials is enough: a user name without a password already reads
             // as user and password authentication.
             s->SetUsername(QStringLiteral("alice"));
             return s;
         },
         address, "198.51.100.7", portLabel, "443", text("ServerDetail_AuthLabel"), text("ServerDetail_UserPass"), "TCP",
         Visibility::Visible},
        {"http with blank credentials",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("http"));
             // White space does not count as a credential, so two blank values read as no
             // authentication.
             s->SetUsername(QStringLiteral("  "));
             s->SetPassword(QStringLiteral("\t"));
             return s;
         },
         address, "198.51.100.7", portLabel, "443", text("ServerDetail_AuthLabel"), text("ServerDetail_NoAuth"), "TCP",
         Visibility::Visible},
        {"no host and no encryption",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
             // The fields fall back one by one: host and encryption become "-" while the port
             // stays "443" and the transport "TCP".
             s->SetHost(std::nullopt);
             s->SetEncryption(std::nullopt);
             return s;
         },
         address, "-", portLabel, "443", security, "-", "TCP", Visibility::Visible},
        {"an empty encryption",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("trojan"));
             s->SetEncryption(QString());
             return s;
         },
         address, "198.51.100.7", portLabel, "443", security, "-", "TCP", Visibility::Visible},
        {"a blank encryption",
         [](QList<ServerPtr>&) {
             ServerPtr s = makeServer(QStringLiteral("s"), QStringLiteral("vmess"));
             // Blank text counts as missing and gives "-", the same as an encryption that was
             // never set.
             s->SetEncryption(QStringLiteral("  "));
             return s;
         },
         address, "198.51.100.7", portLabel, "443", security, "-", "TCP", Visibility::Visible},
        {"chain", chain(true), text("ServerDetail_Entry"), "Entry A", text("ServerDetail_Exit"), "Exit B", text("ServerDetail_ChainLabel"),
         "VLESS -> Shadowsocks", "TCP", Visibility::Collapsed},
        {"chain whose entry was deleted", chain(false), text("ServerDetail_Entry"), text("ServerDetail_EntryMissing"),
         text("ServerDetail_Exit"), "Exit B", text("ServerDetail_ChainLabel"), "? -> Shadowsocks", "TCP", Visibility::Collapsed},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Chain cases add servers to the list, so it is emptied first; otherwise a server of an
        // earlier case would stay available for lookup in the next.
        servers.clear();
        const ServerPtr server = c.make(servers);
        vm->SetSelectedServer(server);
        EXPECT_EQ(vm->SelectedHostLabel(), c.hostLabel);
        EXPECT_EQ(vm->SelectedHost(), c.host);
        EXPECT_EQ(vm->SelectedPortLabel(), c.portLabel);
        EXPECT_EQ(vm->SelectedPort(), c.port);
        EXPECT_EQ(vm->SelectedSecurityLabel(), c.securityLabel);
        EXPECT_EQ(vm->SelectedEncryption(), c.encryption);
        EXPECT_EQ(vm->SelectedTransport(), c.transport);
        EXPECT_EQ(vm->SelectedTransportVisibility(), c.transportVisibility);
    }
    vm->SetSelectedServer(nullptr);
}

TEST_F(ServerDetailTest, NameFavouriteAndShareLink)
{
    EXPECT_EQ(vm->SelectedName(), text("ServerDetail_NoServer"));
    EXPECT_EQ(vm->SelectedProtocol(), QStringLiteral("-"));
    EXPECT_EQ(vm->SelectedShareLink(), QString());
    EXPECT_FALSE(vm->CanCopyShareLink());

    ServerPtr server = makeServer(QStringLiteral("Tokyo 1"), QStringLiteral("ss"));
    server->SetEncryption(QStringLiteral("aes-256-gcm"));
    server->SetPassword(QStringLiteral("secret"));
    vm->SetSelectedServer(server);
    EXPECT_EQ(vm->SelectedName(), QStringLiteral("Tokyo 1"));
    EXPECT_EQ(vm->SelectedProtocol(), QStringLiteral("Shadowsocks"));
    EXPECT_EQ(vm->FavoriteGlyph(), QString());
    EXPECT_EQ(vm->SelectedNameAutomationText(), QStringLiteral("Tokyo 1"));
    EXPECT_TRUE(vm->SelectedShareLink().startsWith(QStringLiteral("ss://"))) << vm->SelectedShareLink().toStdString();
    EXPECT_TRUE(vm->CanCopyShareLink());

    // The server is edited directly while selected. The view model computes its texts from the
    // server when asked, so the glyph and the spoken name follow without a new selection.
    server->SetIsFavorite(true);
    EXPECT_FALSE(vm->FavoriteGlyph().isEmpty());
    EXPECT_EQ(vm->SelectedNameAutomationText(), QStringLiteral("Tokyo 1 ") + text("ServerDetail_Favorited"));

    // A server without a name reads like no selection, although it is still selected.
    server->SetName(std::nullopt);
    EXPECT_EQ(vm->SelectedName(), text("ServerDetail_NoServer"));

    // No link exists for a chain: nothing to copy.
    vm->SetSelectedServer(makeServer(QStringLiteral("c"), QStringLiteral("chain")));
    EXPECT_EQ(vm->SelectedShareLink(), QString());
    EXPECT_FALSE(vm->CanCopyShareLink());
    vm->SetSelectedServer(nullptr);
}

TEST_F(ServerDetailTest, EditsOfTheSelectedServerAnnounceWhatTheyChange)
{
    ServerPtr entry = makeServer(QStringLiteral("e"), QStringLiteral("vless"));
    servers << entry;
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);

    // The edits run in order on one server and build on each other. Each expected list is compared
    // exactly, so an extra, missing or reordered announcement fails the case.
    struct Case
    {
        const char* name;
        std::function<void()> edit;
        QStringList announced;
    };
    // Follows the properties specific to an edit, also for edits such as the favourite mark. Only
    // the measured latency and the active mark leave the link alone, as they announce nothing
    // here.
    const QStringList link = {QStringLiteral("SelectedShareLink"), QStringLiteral("CanCopyShareLink")};
    const Case cases[] = {
        {"name", [&] { server->SetName(QStringLiteral("n")); }, QStringList{"SelectedName", "SelectedNameAutomationText"} + link},
        {"protocol", [&] { server->SetProtocol(QStringLiteral("trojan")); },
         QStringList{"SelectedProtocol", "SelectedHostLabel", "SelectedHost", "SelectedPortLabel", "SelectedPort", "SelectedSecurityLabel",
                     "SelectedTransport", "SelectedTransportVisibility"}
             + link},
        {"password", [&] { server->SetPassword(QStringLiteral("p")); }, QStringList{"SelectedEncryption"} + link},
        {"network", [&] { server->SetNetwork(QStringLiteral("ws")); }, QStringList{"SelectedTransport"} + link},
        {"favourite", [&] { server->SetIsFavorite(true); }, QStringList{"FavoriteGlyph", "SelectedNameAutomationText"} + link},
        {"subscription", [&] { server->SetSubscriptionId(QStringLiteral("sub")); },
         QStringList{"SelectedGroupName", "GroupVisibility", "CanOpenGroup"} + link},
        {"chain exit", [&] { server->SetChainExitServerId(entry->Id()); }, QStringList{"SelectedPort", "SelectedEncryption"} + link},
        {"measured latency", [&] { server->SetLatencyMs(12); }, QStringList{}},
        {"active mark", [&] { server->SetIsActive(true); }, QStringList{}},
        {"uuid", [&] { server->SetUuid(QStringLiteral("u")); }, link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, so it collects only what that one edit announces. The probe
        // begun by the selection is left unanswered and adds nothing.
        Announcements seen(vm.get());
        c.edit();
        EXPECT_EQ(seen.changed, c.announced);
    }
}

TEST_F(ServerDetailTest, GroupLinkFollowsTheSubscriptionAndTheOption)
{
    QList<ServerPtr> asked;
    // The provider is also called when nothing is selected and then receives a null server, so it
    // has to handle one.
    vm->GroupNameProvider = [&](const ServerPtr& s) {
        asked << s;
        return s ? QStringLiteral("Group of ") + s->nameText() : QStringLiteral("none");
    };
    int opened = 0;
    vm->OpenGroupAction = [&]() -> QCoro::Task<void> {
        ++opened;
        co_return;
    };

    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("none"));
    EXPECT_FALSE(vm->OpenGroupCommand()->CanExecute());

    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);
    // Without a subscription id the server belongs to no group: the command is disabled and the
    // line hidden, even though the option to show it is on.
    EXPECT_FALSE(vm->CanOpenGroup());
    EXPECT_EQ(vm->GroupVisibility(), Visibility::Collapsed);

    server->SetSubscriptionId(QStringLiteral("sub1"));
    EXPECT_TRUE(vm->CanOpenGroup());
    EXPECT_TRUE(vm->OpenGroupCommand()->CanExecute());
    EXPECT_EQ(vm->GroupVisibility(), Visibility::Visible);
    EXPECT_EQ(vm->SelectedGroupName(), QStringLiteral("Group of s"));

    // The option hides only the line. The command depends on the subscription alone, so it still
    // runs below.
    vm->SetShowGroupInDetails(false);
    EXPECT_EQ(vm->GroupVisibility(), Visibility::Collapsed);

    TestAwait::run(vm->OpenGroupCommand()->ExecuteAsync());
    EXPECT_EQ(opened, 1);

    Announcements seen(vm.get());
    // Announces the three properties although neither the server nor the selection changed, which
    // lets a view read a group name that changed elsewhere.
    vm->RefreshGroupName();
    EXPECT_EQ(seen.changed, (QStringList{"SelectedGroupName", "GroupVisibility", "CanOpenGroup"}));
}

// ---------------------------------------------------------------- latency

TEST_F(ServerDetailTest, EverySelectionMeasuresEvenWithTheLatencyLineHidden)
{
    vm->SetShowLatencyInDetails(false);
    EXPECT_EQ(vm->LatencyVisibility(), Visibility::Collapsed);
    // This server fills the list but is not the selected one, so the checks below can tell the
    // probed server from the full list that is passed along with it.
    servers << makeServer(QStringLiteral("other"), QStringLiteral("ss"));
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));

    vm->SetSelectedServer(server);
    ASSERT_EQ(prober->calls().size(), 1);
    EXPECT_EQ(prober->calls()[0].server, server);
    EXPECT_EQ(prober->calls()[0].allServers, servers);
    // The pane sets its own limit of three seconds for a probe.
    EXPECT_EQ(prober->calls()[0].timeLimit, std::chrono::seconds(3));
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_Testing"));
    EXPECT_TRUE(vm->IsTestingLatency());
    EXPECT_FALSE(vm->CanTestLatency());
    // A probe in progress blocks the command, so the user cannot start a second one for the same
    // selection.
    EXPECT_FALSE(vm->TestLatencyCommand()->CanExecute());

    prober->answer(0, FakeLatencyProber::success(42));
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->IsTestingLatency(); }, 5000));
    EXPECT_EQ(vm->LatencyText(), Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {42}));
    EXPECT_TRUE(vm->TestLatencyCommand()->CanExecute());

    // Deselecting drops the measured figure, and with no server there is nothing to test.
    vm->SetSelectedServer(nullptr);
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_NotTested"));
    EXPECT_FALSE(vm->CanTestLatency());
}

TEST_F(ServerDetailTest, ProbeResultsBecomeTexts)
{
    struct Case
    {
        const char* name;
        ILatencyProber::Result result;
        QString shown;
    };
    // A success that carries no time shows as 0 ms here, whereas the latency sink is given -1 for
    // the same result.
    const Case cases[] = {
        {"success", {ProbeStatus::Success, 87}, Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {87})},
        {"success without a time", {ProbeStatus::Success, std::nullopt}, Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {0})},
        {"timed out", {ProbeStatus::TimedOut, std::nullopt}, text("ServerDetail_Timeout")},
        {"failed", {ProbeStatus::Failed, std::nullopt}, text("ServerDetail_Failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case makes the selection change, which is what starts the probe
        // that is then answered.
        selectAndMeasure(makeServer(QString::fromLatin1(c.name), QStringLiteral("vless")), c.result);
        EXPECT_EQ(vm->LatencyText(), c.shown);
    }
}

TEST_F(ServerDetailTest, OnlyTheLastSelectionsResultIsShown)
{
    // The first probe was already past its cancellation point and still answers.
    prober->ignoreCancellation = true;
    ServerPtr first = makeServer(QStringLiteral("first"), QStringLiteral("vless"));
    ServerPtr second = makeServer(QStringLiteral("second"), QStringLiteral("vless"));
    vm->SetSelectedServer(first);
    vm->SetSelectedServer(second);
    ASSERT_EQ(prober->calls().size(), 2);
    // The second selection has cancelled the first probe's token. IsTestingLatency stays true all
    // the same, because it now stands for the second probe.
    ASSERT_TRUE(TestAwait::spinUntil([this] { return prober->calls()[0].token.isCancellationRequested(); }, 5000));
    EXPECT_TRUE(vm->IsTestingLatency());

    // The answer of 11 belongs to the replaced probe, so it must neither appear nor end the
    // testing state; only the 22 of the second probe does both.
    prober->answer(0, FakeLatencyProber::success(11));
    settle();
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_Testing"));
    EXPECT_TRUE(vm->IsTestingLatency());

    prober->answer(1, FakeLatencyProber::success(22));
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->IsTestingLatency(); }, 5000));
    EXPECT_EQ(vm->LatencyText(), Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {22}));
}

TEST_F(ServerDetailTest, EditingWhereTheServerIsResetsItsLatency)
{
    ServerPtr entryA = makeServer(QStringLiteral("A"), QStringLiteral("vless"));
    ServerPtr entryB = makeServer(QStringLiteral("B"), QStringLiteral("trojan"));
    servers << entryA << entryB;
    // A measured time holds for the address it was measured against. For a chain that address is
    // its entry, so a changed entry discards the figure, while a changed exit or name keeps it.
    struct Case
    {
        const char* name;
        std::function<void(ServerEntry&)> edit;
        bool resets;
    };
    const Case cases[] = {
        {"host", [](ServerEntry& s) { s.SetHost(QStringLiteral("203.0.113.9")); }, true},
        {"port", [](ServerEntry& s) { s.SetPort(8443); }, true},
        {"chain entry", [&](ServerEntry& s) { s.SetChainEntryServerId(entryB->Id()); }, true},
        {"name", [](ServerEntry& s) { s.SetName(QStringLiteral("renamed")); }, false},
        {"chain exit", [&](ServerEntry& s) { s.SetChainExitServerId(entryB->Id()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh chain with both ends on A makes each edit a real change and gives each case its
        // own measured figure to lose or keep.
        ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("chain"));
        server->SetChainEntryServerId(entryA->Id());
        server->SetChainExitServerId(entryA->Id());
        selectAndMeasure(server, FakeLatencyProber::success(30));
        // Taken before the edit, so a case that does not reset compares with the text of the 30 ms
        // measurement.
        const QString measured = vm->LatencyText();
        c.edit(*server);
        EXPECT_EQ(vm->LatencyText(), c.resets ? text("ServerDetail_NotTested") : measured);
    }
}

TEST_F(ServerDetailTest, AnEditDuringTheProbeDropsItsLateResult)
{
    // Makes the fake answer even after its token was cancelled, so the late result really reaches
    // the view model and has to be rejected there.
    prober->ignoreCancellation = true;
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);
    // The edit ends the probe at once: the text, the testing state and the command are checked
    // right after it, without the event loop having run.
    server->SetPort(8443);
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_NotTested"));
    EXPECT_FALSE(vm->IsTestingLatency());
    EXPECT_TRUE(vm->TestLatencyCommand()->CanExecute());

    prober->answer(0, FakeLatencyProber::success(5));
    settle();
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_NotTested"));

    // The retest measures the edited server.
    vm->TestLatencyCommand()->Execute();
    // The dropped probe stays recorded as call 0, so the retest is call 1.
    ASSERT_EQ(prober->calls().size(), 2);
    prober->answer(1, FakeLatencyProber::success(6));
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->IsTestingLatency(); }, 5000));
    EXPECT_EQ(vm->LatencyText(), Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {6}));
}

TEST_F(ServerDetailTest, APaneClosedDuringAProbeIgnoresItsAnswer)
{
    prober->ignoreCancellation = true;
    vm->SetSelectedServer(makeServer(QStringLiteral("s"), QStringLiteral("vless")));
    // The answer arrives when the view model no longer exists. There is no value left to compare;
    // the test passes if the late continuation does not touch the destroyed object. TearDown's own
    // reset then finds nothing to do.
    vm.reset();
    prober->answer(0, FakeLatencyProber::success(5));
    settle();
}

// ---------------------------------------------------------------- AI services

// ---------------------------------------------------------------- one figure with the list

TEST_F(ServerDetailTest, ThePanesMeasurementGoesToTheListAndTheListsComesBack)
{
    struct Case
    {
        const char* name;
        ILatencyProber::Result result;
        // What the list receives: the time when there is one, and -1 for each other outcome,
        // including a success without a time.
        int reported;
    };
    const Case cases[] = {
        {"success", {ProbeStatus::Success, 87}, 87},
        {"success without a time", {ProbeStatus::Success, std::nullopt}, -1},
        {"timed out", {ProbeStatus::TimedOut, std::nullopt}, -1},
        {"failed", {ProbeStatus::Failed, std::nullopt}, -1},
    };
    QList<QPair<ServerPtr, int>> reported;
    // The sink refers to a local list while the view model lives until TearDown, so each probe of
    // this test is answered before the test returns. It only records and does not write to the
    // server, which leaves the server's own latency to the direct edits below.
    vm->LatencyResultSink = [&](const ServerPtr& server, int ms) { reported.append({server, ms}); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported.clear();
        const ServerPtr server = makeServer(QString::fromLatin1(c.name), QStringLiteral("vless"));
        selectAndMeasure(server, c.result);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0].first, server);
        EXPECT_EQ(reported[0].second, c.reported);
    }

    // A result the list wrote for the selected server is the pane's figure too.
    const ServerPtr selected = makeServer(QStringLiteral("selected"), QStringLiteral("vless"));
    const ServerPtr other = makeServer(QStringLiteral("other"), QStringLiteral("vless"));
    selectAndMeasure(selected, FakeLatencyProber::success(40));
    const QString measuredByThePane = vm->LatencyText();
    // Stands for a result written by the list. The pane drops its own 40 ms and shows the server's
    // text, which also covers the failure value -1.
    selected->SetLatencyMs(150);
    EXPECT_NE(vm->LatencyText(), measuredByThePane);
    EXPECT_EQ(vm->LatencyText(), selected->LatencyText());
    selected->SetLatencyMs(-1);
    EXPECT_EQ(vm->LatencyText(), selected->LatencyText());
    // A server that is not selected has no influence on the pane.
    other->SetLatencyMs(5);
    EXPECT_EQ(vm->LatencyText(), selected->LatencyText());

    // While the pane measures, its own answer has the last word.
    vm->TestLatencyCommand()->Execute();
    ASSERT_TRUE(vm->IsTestingLatency());
    // The 99 arrives during the pane's own probe and is not shown; the text stays at testing until
    // the 61 replaces it.
    selected->SetLatencyMs(99);
    EXPECT_EQ(vm->LatencyText(), text("ServerDetail_Testing"));
    prober->answer(int(prober->calls().size()) - 1, FakeLatencyProber::success(61));
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->IsTestingLatency(); }, 5000));
    EXPECT_EQ(vm->LatencyText(), Loc::Format(QStringLiteral("ServerDetail_LatencyMs"), {61}));
}

TEST_F(ServerDetailTest, EachLightShowsItsOwnAnswerAsSoonAsItArrives)
{
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);
    runSessionOn(server);
    // Three calls at once show that the checks run side by side, none waiting for the answer of
    // another.
    ASSERT_EQ(checker->calls().size(), 3);
    EXPECT_EQ(checker->calls()[0].service, QStringLiteral("OpenAI"));
    EXPECT_EQ(checker->calls()[1].service, QStringLiteral("Claude"));
    EXPECT_EQ(checker->calls()[2].service, QStringLiteral("Gemini"));
    for (const auto& call : checker->calls())
        EXPECT_EQ(call.port, 10808);
    EXPECT_EQ(lights(), (QList<Level>{Level::Neutral, Level::Neutral, Level::Neutral}));

    // The second check is answered first, to show that a light does not wait for those before it.
    checker->answer(1, AiUnlockStatus::Blocked);
    ASSERT_TRUE(TestAwait::spinUntil([this] { return vm->ClaudeStatusBrush() == Level::Error; }, 5000));
    EXPECT_EQ(lights(), (QList<Level>{Level::Neutral, Level::Error, Level::Neutral}));

    checker->answer(0, AiUnlockStatus::Unlocked);
    checker->answer(2, AiUnlockStatus::Unknown);
    // An unknown answer leaves its light neutral, as it was before, so the light cannot tell that
    // the answer arrived. The end of the whole run does: the cancellation object is dropped once
    // the three checks have finished.
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->AiUnlockCancellation; }, 5000));
    EXPECT_EQ(lights(), (QList<Level>{Level::Success, Level::Error, Level::Neutral}));
    // The stored result tells a check that ended as unknown from one that has no result yet.
    EXPECT_EQ(vm->GeminiResult, AiUnlockStatus::Unknown);
}

TEST_F(ServerDetailTest, LightsBelongToTheRunningServerAndAreMeasuredOncePerSession)
{
    ServerPtr running = makeServer(QStringLiteral("running"), QStringLiteral("vless"));
    ServerPtr other = makeServer(QStringLiteral("other"), QStringLiteral("vless"));
    vm->SetSelectedServer(running);
    runSessionOn(running);
    checker->answer(0, AiUnlockStatus::Unlocked);
    checker->answer(1, AiUnlockStatus::Unlocked);
    checker->answer(2, AiUnlockStatus::Blocked);
    ASSERT_TRUE(TestAwait::spinUntil([this] { return !vm->AiUnlockCancellation; }, 5000));
    const QList<Level> measured = {Level::Success, Level::Success, Level::Error};
    EXPECT_EQ(lights(), measured);

    // The lights turn neutral for a server that is not the running one, but the results are kept
    // and return with the selection, without new checks.
    vm->SetSelectedServer(other);
    EXPECT_EQ(lights(), (QList<Level>{Level::Neutral, Level::Neutral, Level::Neutral}));
    vm->SetSelectedServer(running);
    EXPECT_EQ(lights(), measured);

    // Hiding and showing the lights starts no second run while results exist.
    vm->SetShowAiUnlockInDetails(false);
    EXPECT_EQ(vm->AiUnlockVisibility(), Visibility::Collapsed);
    vm->SetShowAiUnlockInDetails(true);
    EXPECT_EQ(checker->calls().size(), 3);

    // A switch of server ends the session and starts another: a new run with fresh results.
    vm->SetActiveServer(other);
    vm->OnProxyRunningChanged(false);
    vm->OnProxyRunningChanged(true);
    EXPECT_EQ(checker->calls().size(), 6);
    // The earlier result was unlocked. It must be gone as soon as the new run starts, or the old
    // server's result would pass for the new one's.
    EXPECT_FALSE(vm->OpenAiResult.has_value());
}

TEST_F(ServerDetailTest, StoppingDuringTheChecksLeavesTheLightsNeutral)
{
    // Lets the two open checks be answered after the stop, which a fake that honours cancellation
    // would not allow.
    checker->ignoreCancellation = true;
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);
    runSessionOn(server);
    checker->answer(0, AiUnlockStatus::Unlocked);
    ASSERT_TRUE(TestAwait::spinUntil([this] { return vm->OpenAiStatusBrush() == Level::Success; }, 5000));

    vm->SetActiveServer(nullptr);
    vm->OnProxyRunningChanged(false);
    // Checked without spinning: the stop requests the cancellation before OnProxyRunningChanged
    // returns.
    EXPECT_TRUE(checker->calls()[1].token.isCancellationRequested());
    // The first light had already turned to success, so the stop also clears results that had
    // arrived, not only those still open.
    EXPECT_EQ(lights(), (QList<Level>{Level::Neutral, Level::Neutral, Level::Neutral}));

    // The answers that come after the stop change nothing.
    checker->answer(1, AiUnlockStatus::Blocked);
    checker->answer(2, AiUnlockStatus::Unlocked);
    settle();
    EXPECT_EQ(lights(), (QList<Level>{Level::Neutral, Level::Neutral, Level::Neutral}));
    EXPECT_FALSE(vm->ClaudeResult.has_value());
    EXPECT_FALSE(vm->GeminiResult.has_value());
    EXPECT_EQ(vm->AiUnlockCancellation, nullptr);
}

TEST_F(ServerDetailTest, ChecksWaitForAPortAndForTheOption)
{
    ServerPtr server = makeServer(QStringLiteral("s"), QStringLiteral("vless"));
    vm->SetSelectedServer(server);

    // Cleared before the session starts, because the provider is read at that moment.
    port.reset();
    runSessionOn(server);
    EXPECT_TRUE(checker->calls().isEmpty());

    port = 20000;
    vm->SetShowAiUnlockInDetails(false);
    // Now a port is available, so the hidden option alone holds the checks back.
    vm->OnProxyRunningChanged(true);
    EXPECT_TRUE(checker->calls().isEmpty());

    // Showing the lights starts the checks that were held back, as the session is running and has
    // no results yet. They use the port as it is now, 20000.
    vm->SetShowAiUnlockInDetails(true);
    ASSERT_EQ(checker->calls().size(), 3);
    EXPECT_EQ(checker->calls()[0].port, 20000);
    for (int i = 0; i < 3; ++i)
        checker->answer(i, AiUnlockStatus::Unlocked);
}

TEST_F(ServerDetailTest, StatusLevelsReadAsTheirResourceKeys)
{
    // Each level must survive the way to its key and back; an unknown key falls back to neutral
    // instead of failing.
    for (Level level : {Level::Neutral, Level::Success, Level::Error})
        EXPECT_EQ(ServerDetailViewModel::GetBrush(ServerDetailViewModel::BrushKey(level)), level);
    EXPECT_EQ(ServerDetailViewModel::GetBrush(QStringLiteral("SomethingElse")), Level::Neutral);
    // Read through the Qt property, the light is the key string and not the enum value, so a view
    // can look the brush up by name.
    EXPECT_EQ(vm->property("OpenAiStatusBrush").toString(), QStringLiteral("StateNeutralBrush"));
}

// "None" is the stored label of a server without TLS: the pane shows it in the
// person's language and leaves the server as it is; an ss cipher named "none"
// is a cipher's name and stays as written.
namespace {
// The language is chosen before the view model reads its first text.
class ServerDetailInChineseTest : public ServerDetailTest
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which creates the view model.
        Loc::SetPrimaryLanguageOverride(QStringLiteral("zh-CN"));
        ServerDetailTest::SetUp();
    }
};
} // namespace

TEST_F(ServerDetailInChineseTest, AServerWithoutTlsShowsNoneInThePersonsLanguage)
{
    // The override may come too late when an earlier test of the same process has settled the
    // language. The test then proves nothing and is skipped, not failed.
    if (Loc::CurrentLanguage() != QLatin1String("zh-CN"))
        GTEST_SKIP() << "the language was chosen earlier in this process";
    const ServerPtr plain = makeServer(QStringLiteral("plain"), QStringLiteral("vless"));
    plain->SetEncryption(QStringLiteral("None"));
    vm->SetSelectedServer(plain);
    EXPECT_EQ(vm->SelectedEncryption(), QStringLiteral("无"));
    // Only the displayed text is translated; the stored value must stay as it is.
    EXPECT_EQ(plain->Encryption(), std::optional<QString>(QStringLiteral("None")));

    const ServerPtr cipher = makeServer(QStringLiteral("cipher"), QStringLiteral("ss"));
    // For ss this is the name of a cipher, so the protocol decides that it is shown untranslated.
    cipher->SetEncryption(QStringLiteral("none"));
    vm->SetSelectedServer(cipher);
    EXPECT_EQ(vm->SelectedEncryption(), QStringLiteral("none"));
    vm->SetSelectedServer(nullptr);
}
