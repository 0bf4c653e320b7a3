#include "LocalHttp.h"
#include "ServerListFixture.h"

#include "links/NodeLinkParser.h"
#include "models/AppJsonSerializerContext.h"
#include "system/Loc.h"
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "viewmodels/SubscriptionHttpClient.h"

#include <QFile>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

ServerPtr node(const QString& name, const QString& host, int port = 443, const QString& password = QStringLiteral("pw"))
{
    auto s = std::make_shared<ServerEntry>();
    s->SetProtocol(QStringLiteral("trojan"));
    s->SetName(name);
    s->SetHost(host);
    s->SetPort(port);
    s->SetPassword(password);
    return s;
}

// A node as a subscription delivers it (the reader fills in its defaults).
ServerPtr parsed(const QString& hostAndName, const QString& subscriptionId)
{
    ServerPtr s = NodeLinkParser::Parse(QStringLiteral("trojan://pw@") + hostAndName);
    s->SetSubscriptionId(subscriptionId);
    return s;
}

QByteArray links(const QStringList& hostsAndNames)
{
    QByteArray out;
    for (const QString& h : hostsAndNames)
        out += "trojan://pw@" + h.toLatin1() + "\n";
    return out;
}

} // namespace

// The identity key folds the case of any script and ignores blanks around
// its parts; what differs after that keeps two nodes apart.
TEST(SubscriptionMerge, IdentityKeyFoldsCaseOfEveryScript)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        bool same;
    };
    const Case cases[] = {
        {u"ÄÖ.Example.COM", u" äö.example.com ", true},
        {u"СЕРВЕР.example", u"сервер.example", true},
        {u"straße.example", u"STRASSE.example", false},
        {u"a.example", u"b.example", false},
    };
    for (const Case& c : cases) {
        const auto a = node("A", QString::fromUtf16(c.a)), b = node("B", QString::fromUtf16(c.b));
        EXPECT_EQ(ServerListViewModel::BuildNodeIdentityKey(*a) == ServerListViewModel::BuildNodeIdentityKey(*b), c.same)
            << QString::fromUtf16(c.a).toStdString();
    }
}

TEST(SubscriptionMerge, IdentityRules)
{
    // Two old nodes share a key with three new ones; a renamed node keeps its
    // identity; a changed port does not; case and blanks of the host do not count,
    // the password's case does.
    auto old1 = node("A", "same.example"), old2 = node("A2", "same.example");
    auto renamed = node("Old name", "r.example"), moved = node("M", "m.example", 443);
    auto caseHost = node("H", "h.example"), casePass = node("P", "p.example", 443, QStringLiteral("Secret"));
    old1->SetIsFavorite(true);
    renamed->SetIsFavorite(true);
    const QList<ServerPtr> oldNodes{old1, old2, renamed, moved, caseHost, casePass};
    auto n1 = node("A", "same.example"), n2 = node("A", "same.example"), n3 = node("A", "same.example");
    auto nRenamed = node("New name", "r.example"), nMoved = node("M", "m.example", 8443);
    auto nCaseHost = node("H", " H.Example "), nCasePass = node("P", "p.example", 443, QStringLiteral("secret"));
    const QString freshN3 = n3->Id(), freshMoved = nMoved->Id(), freshPass = nCasePass->Id();
    const QList<ServerPtr> merged = ServerListViewModel::MergeNodes(oldNodes, {n1, n2, n3, nRenamed, nMoved, nCaseHost, nCasePass});
    ASSERT_EQ(merged.size(), 7);
    EXPECT_EQ(merged[0]->Id(), old1->Id());
    EXPECT_TRUE(merged[0]->IsFavorite());
    EXPECT_EQ(merged[1]->Id(), old2->Id());
    EXPECT_EQ(merged[2]->Id(), freshN3);
    EXPECT_EQ(merged[3]->Id(), renamed->Id());
    EXPECT_TRUE(merged[3]->IsFavorite());
    EXPECT_EQ(merged[3]->nameText(), QStringLiteral("New name"));
    EXPECT_EQ(merged[4]->Id(), freshMoved);
    EXPECT_EQ(merged[5]->Id(), caseHost->Id());
    EXPECT_EQ(merged[6]->Id(), freshPass);

    // The running node stays the very object, with the new connection fields.
    auto running = node("Run", "run.example");
    running->SetIsActive(true);
    running->SetLatencyMs(42);
    auto offered = node("Run renamed", "run.example");
    offered->SetFingerprint(QStringLiteral("chrome"));
    const QList<ServerPtr> kept = ServerListViewModel::MergeNodes({running}, {offered});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0], running);
    EXPECT_EQ(running->nameText(), QStringLiteral("Run renamed"));
    EXPECT_EQ(running->Fingerprint(), QStringLiteral("chrome"));
    EXPECT_EQ(running->LatencyMs(), 42);
}

class SubscriptionRefreshTest : public ServerListFixture
{
protected:
    QString refresh(const SubscriptionPtr& s) { return TestAwait::run(vm->RefreshSubscriptionAsync(s)); }
    void serve(QByteArray text)
    {
        http.handler = [text](const LocalHttpServer::Request&) {
            LocalHttpServer::Response r;
            r.body = text;
            return r;
        };
    }
    LocalHttpServer http;
};

TEST_F(SubscriptionRefreshTest, MergeKeepsIdsMovesTheBlockToTheEndAndKeepsTheSelection)
{
    auto sub = subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")));
    load({parsed("a.example:443#a", "s1"), server("x"), parsed("b.example:443#b", "s1"), server("y")}, {sub});
    sub = vm->Subscriptions().first();
    const QString idOfA = byName("a")->Id();
    vm->SetSelectedServer(byName("y"));
    serve(links({"a.example:443#a", "c.example:443#c"}));
    refresh(sub);
    EXPECT_EQ(all(), (QStringList{"x", "y", "a", "c"}));
    EXPECT_EQ(byName("a")->Id(), idOfA);
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("y"));
    EXPECT_FALSE(sub->IsBusy());
    EXPECT_TRUE(sub->LastUpdated().has_value());
    EXPECT_FALSE(sub->LastError().has_value());
    EXPECT_EQ(storedNames(), all());
    // The stored copy carries the attempt and the update, not the live object.
    SettingsService fresh;
    auto stored = TestAwait::run(fresh.LoadSettingsAsync())->Subscriptions.value();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_NE(stored.first(), sub);
    EXPECT_EQ(stored.first()->LastRefreshAttempt(), sub->LastRefreshAttempt());

    // A selected node of this subscription that vanished gives way to the first new node.
    vm->SetSelectedServer(byName("c"));
    serve(links({"d.example:443#d"}));
    refresh(sub);
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("d"));

    // A failed download keeps the nodes and records the error.
    http.handler = [](const LocalHttpServer::Request&) {
        LocalHttpServer::Response r;
        r.status = 500;
        r.reason = "Internal Server Error";
        return r;
    };
    refresh(sub);
    EXPECT_EQ(all(), (QStringList{"x", "y", "d"}));
    EXPECT_EQ(
        sub->LastError(),
        Loc::Format(QStringLiteral("Subscription_UpdateFailed"),
                    {QVariant(Loc::Format(QStringLiteral("Subscription_HttpStatus"), {QStringLiteral("500 Internal Server Error")}))}));
}

TEST_F(SubscriptionRefreshTest, TheRunningNodeStaysOrTheSessionSwitchesWhenItVanished)
{
    auto sub = subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")));
    load({parsed("run.example:443#run", "s1"), server("other")}, {sub});
    sub = vm->Subscriptions().first();
    const ServerPtr running = byName("run");
    running->SetIsActive(true);
    vm->SetIsProxyRunning(true);
    int switches = 0;
    vm->SetSwitchServerCallback([&switches]() -> QCoro::Task<void> {
        ++switches;
        co_return;
    });
    serve(links({"run.example:443#run%20new"}));
    refresh(sub);
    EXPECT_EQ(byName("run new"), running);
    EXPECT_EQ(switches, 0);

    serve(links({"z.example:443#z"}));
    refresh(sub);
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("z"));
}

TEST_F(SubscriptionRefreshTest, AtMostThreeRefreshAtOnceAndProgressCountsSkippedOnes)
{
    QList<SubscriptionPtr> subs;
    for (int i = 0; i < 5; ++i)
        subs << subscription(QStringLiteral("s%1").arg(i), QStringLiteral("S%1").arg(i), http.url(QStringLiteral("/s%1").arg(i)));
    load({}, subs);
    subs = vm->Subscriptions();
    http.handler = [](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response x;
        x.delayMs = 150;
        x.body = "trojan://pw@" + r.target.mid(1) + ".example:443#" + r.target.mid(1) + "\n";
        return x;
    };
    int busy = 0, maxBusy = 0;
    for (const SubscriptionPtr& s : subs) {
        SubscriptionEntry* entry = s.get(); // not the shared pointer: the entry would own itself
        QObject::connect(entry, &SubscriptionEntry::isBusyChanged, [&, entry]() {
            busy += entry->IsBusy() ? 1 : -1;
            maxBusy = std::max(maxBusy, busy);
        });
    }
    QList<std::pair<int, int>> progress;
    bool done = false;
    auto all = vm->RefreshSubscriptionsAsync(subs, [&](int d, int t) { progress.append({d, t}); });
    // A second call for one already refreshing is skipped at once.
    QList<std::pair<int, int>> second;
    TestAwait::run(vm->RefreshSubscriptionsAsync({subs[1]}, [&](int d, int t) { second.append({d, t}); }));
    EXPECT_EQ(second, (QList<std::pair<int, int>>{{1, 1}}));
    TestAwait::run(std::move(all));
    done = true;
    EXPECT_TRUE(done);
    EXPECT_EQ(maxBusy, 3);
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
    EXPECT_TRUE(vm->InFlightSubscriptionIds().isEmpty());
    EXPECT_EQ(this->all().size(), 5);
}

TEST_F(SubscriptionRefreshTest, AUrlEditedDuringTheDownloadIsDownloadedAgain)
{
    auto sub = subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/old")));
    load({}, {sub});
    sub = vm->Subscriptions().first();
    http.handler = [&](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response x;
        if (r.target == "/old") {
            x.delayMs = 100;
            x.body = links({"old.example:443#old"});
            sub->SetUrl(http.url(QStringLiteral("/new")));
        } else {
            x.body = links({"new.example:443#new"});
        }
        return x;
    };
    EXPECT_EQ(refresh(sub), http.url(QStringLiteral("/new")));
    EXPECT_EQ(all(), QStringList{"new"});
}

TEST_F(SubscriptionRefreshTest, DueRefreshRules)
{
    const DateTimeOffset now = DateTimeOffset::UtcNow();
    auto due = subscription(QStringLiteral("due"), QStringLiteral("Due"), http.url(QStringLiteral("/due")));
    due->SetAutoRefreshIntervalMinutes(60);
    due->SetLastRefreshAttempt(DateTimeOffset::FromUnixTimeSeconds(
        now.UtcTicks() / DateTimeOffset::TicksPerSecond - DateTimeOffset::UnixEpochTicks / DateTimeOffset::TicksPerSecond - 3600));
    auto notYet = subscription(QStringLiteral("later"), QStringLiteral("Later"), http.url(QStringLiteral("/later")));
    notYet->SetAutoRefreshIntervalMinutes(60);
    notYet->SetLastRefreshAttempt(DateTimeOffset::FromUnixTimeSeconds(
        now.UtcTicks() / DateTimeOffset::TicksPerSecond - DateTimeOffset::UnixEpochTicks / DateTimeOffset::TicksPerSecond - 59 * 60));
    auto never = subscription(QStringLiteral("never"), QStringLiteral("Never"), http.url(QStringLiteral("/never")));
    never->SetAutoRefreshIntervalMinutes(360);
    load({}, {due, notYet, never});
    serve(links({"n.example:443#n"}));

    TestAwait::run(vm->RefreshDueSubscriptionsAsync(now));
    EXPECT_TRUE(http.requests.isEmpty()); // no session runs

    TestAwait::run(vm->InitializeSubscriptionRefreshSchedulesAsync(now));
    EXPECT_EQ(vm->Subscriptions()[2]->LastRefreshAttempt(), now);
    vm->SetIsProxyRunning(true);
    TestAwait::run(vm->RefreshDueSubscriptionsAsync(now));
    QStringList targets;
    for (const auto& r : http.requests)
        targets << QString::fromLatin1(r.target);
    targets.removeDuplicates();
    EXPECT_EQ(targets, QStringList{"/due"});
}

TEST_F(SubscriptionRefreshTest, AddDeleteAndTheirStoredForm)
{
    load({server("mine")});
    serve(links({"p.example:443#p", "q.example:443"}));
    vm->SetSelectedServer(nullptr);
    dialogs.answerWith([this](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        call.subscriptions->SetSubscriptionUrl(http.url(QStringLiteral("/add")));
        co_return std::any(call.subscriptions->CreateSubscription());
    });
    TestAwait::run(vm->ShowSubscriptionsDialogAsync(0));
    ASSERT_EQ(vm->Subscriptions().size(), 1);
    const SubscriptionPtr added = vm->Subscriptions().first();
    EXPECT_EQ(added->nameText(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(all(), (QStringList{"mine", "p", "127.0.0.1 #2"}));
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("127.0.0.1 #2"));

    // An unreachable URL: stored with its error, and the user is told.
    http.handler = [](const LocalHttpServer::Request&) {
        LocalHttpServer::Response x;
        x.status = 403;
        x.reason = "Forbidden";
        return x;
    };
    dialogs.answerWith([this](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        call.subscriptions->SetSubscriptionUrl(http.url(QStringLiteral("/bad")));
        call.subscriptions->SetSubscriptionName(QStringLiteral("Bad"));
        co_return std::any(call.subscriptions->CreateSubscription());
    });
    TestAwait::run(vm->ShowSubscriptionsDialogAsync(0));
    const FakeDialogService::Call& error = dialogs.calls().last();
    EXPECT_EQ(error.operation, QStringLiteral("ShowErrorAsync"));
    EXPECT_EQ(error.title, Loc::GetString(QStringLiteral("Subscription_FetchFailed")));
    EXPECT_EQ(error.message, Loc::Format(QStringLiteral("Subscription_HttpStatus"), {QStringLiteral("403 Forbidden")}));
    {
        SettingsService fresh;
        auto stored = TestAwait::run(fresh.LoadSettingsAsync())->Subscriptions.value();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[1]->LastError(), error.message);
    }

    // Deleting is refused while the session runs on one of its nodes.
    byName("p")->SetIsActive(true);
    vm->SetIsProxyRunning(true);
    EXPECT_FALSE(TestAwait::run(vm->DeleteSubscriptionAsync(added)));
    EXPECT_EQ(added->LastError(), Loc::GetString(QStringLiteral("Subscription_StopFirst_Delete")));
    vm->SetIsProxyRunning(false);
    EXPECT_TRUE(TestAwait::run(vm->DeleteSubscriptionAsync(added)));
    EXPECT_EQ(all(), QStringList{"mine"});
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("mine"));
    EXPECT_TRUE(TestAwait::run(vm->DeleteSubscriptionAsync(vm->Subscriptions().first())));
    // The last one gone: the key leaves settings.json altogether.
    QFile file(SettingsService::SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("\"Subscriptions\""));
}

// The user deletes a subscription while its refresh finishes: the delete is
// started the moment the download's usage arrives, so the refresh resumes while
// the delete is still writing the settings.
// The dialog's view model comes from the factory the root hands in, on the page each
// road asks for; a list built without one opens no dialog.
TEST_F(SubscriptionRefreshTest, TheSubscriptionsDialogComesFromTheHandedInFactory)
{
    load({});
    struct Case
    {
        QCoro::Task<void> (ServerListViewModel::*road)();
        int page;
    };
    for (const Case c :
         {Case{&ServerListViewModel::OpenSubscriptions, 0}, Case{&ServerListViewModel::OpenSubscriptionsOnManagePageAsync, 1}}) {
        SCOPED_TRACE(c.page);
        editors->made.clear();
        int shownPage = -1;
        dialogs.answerWith([&shownPage](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
            shownPage = call.subscriptions->SelectedIndex();
            co_return std::any(SubscriptionPtr());
        });
        TestAwait::run((vm.get()->*c.road)());
        EXPECT_EQ(editors->made, QStringList{QStringLiteral("ManageSubscriptions")});
        EXPECT_EQ(shownPage, c.page);
    }

    ServerListViewModel bare(dialogs, *settings, nullptr, nullptr);
    const auto shown = dialogs.calls().size();
    TestAwait::run(bare.OpenSubscriptions());
    EXPECT_EQ(dialogs.calls().size(), shown);
}

TEST_F(SubscriptionRefreshTest, ASubscriptionDeletedDuringItsRefreshLeavesNoNodesBehind)
{
    auto sub = subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")));
    load({server("mine"), server("old", "s1")}, {sub});
    http.handler = [](const LocalHttpServer::Request&) {
        LocalHttpServer::Response r;
        r.headers = {{"subscription-userinfo", "upload=1; download=2; total=100"}};
        r.body = links({"p.example:443#p", "q.example:443#q"});
        return r;
    };
    const SubscriptionPtr live = vm->Subscriptions().first();
    std::optional<QCoro::Task<bool>> deletion;
    QObject::connect(live.get(), &SubscriptionEntry::totalChanged, live.get(), [&] {
        if (!deletion)
            deletion.emplace(vm->DeleteSubscriptionAsync(live));
    });
    TestAwait::run(vm->RefreshSubscriptionsAsync({live}, {}));
    ASSERT_TRUE(deletion.has_value());
    EXPECT_TRUE(TestAwait::run(std::move(*deletion)));
    settle();

    EXPECT_EQ(all(), QStringList{"mine"});
    EXPECT_TRUE(vm->Subscriptions().isEmpty());
    EXPECT_FALSE(chips().contains(QStringLiteral("s1")));
    SettingsService fresh;
    for (const ServerPtr& stored : TestAwait::run(fresh.LoadServersAsync()))
        EXPECT_NE(stored->SubscriptionId(), QStringLiteral("s1")) << stored->nameText().toStdString();
    const auto storedSubscriptions = TestAwait::run(fresh.LoadSettingsAsync())->Subscriptions;
    EXPECT_TRUE(!storedSubscriptions || storedSubscriptions->isEmpty());
    EXPECT_FALSE(live->IsBusy());
}

TEST_F(SubscriptionRefreshTest, HostileAnswersLeaveTheNodesAndTheRestOfTheList)
{
    auto sub = subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/x")));
    load({server("a", "s1"), server("mine")}, {sub});
    sub = vm->Subscriptions().first();
    vm->HttpClient()->SetRequestTimeLimit(std::chrono::milliseconds(1500));
    // Nine levels of aliases: expanding them would make 9^9 scalars.
    QByteArray bomb = "a: &a [\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\",\"x\"]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        const char prev = char(level - 1);
        bomb += QByteArray(1, level) + ": &" + level + " [";
        for (int i = 0; i < 9; ++i)
            bomb += QByteArray(i ? ",*" : "*") + prev;
        bomb += "]\n";
    }
    bomb += "proxies: *i\n";
    const QList<QByteArray> answers{bomb, QByteArray(4096, '\0') + "\xFF\xFE\x00", QByteArray()};
    for (const QByteArray& answer : answers) {
        serve(answer);
        refresh(sub);
        EXPECT_EQ(all(), (QStringList{"a", "mine"}));
        EXPECT_TRUE(sub->HasError());
    }
}

TEST_F(SubscriptionRefreshTest, EverythingSurvivesAFreshStore)
{
    load({});
    dialogs.answer(std::optional<QString>(QStringLiteral("trojan://pw@i1.example:443#i1\ntrojan://pw@i2.example:443#i2")));
    TestAwait::run(vm->ImportFromLink());
    dialogs.answer(server("manual"));
    TestAwait::run(vm->AddManual());
    serve(links({"s1.example:443#s1", "s2.example:443#s2"}));
    dialogs.answerWith([this](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        call.subscriptions->SetSubscriptionUrl(http.url(QStringLiteral("/sub")));
        call.subscriptions->SetSubscriptionName(QStringLiteral("Sub"));
        co_return std::any(call.subscriptions->CreateSubscription());
    });
    TestAwait::run(vm->ShowSubscriptionsDialogAsync(0));
    ASSERT_EQ(all(), (QStringList{"i1", "i2", "manual", "s1", "s2"}));
    // Reorder: move "manual" to the top.
    vm->VisibleServers()->move(2, 0);
    TestAwait::run(vm->SaveOrderAsync());
    vm->SetSelectedServer(byName("i2"));
    TestAwait::run(vm->ToggleFavorite());
    serve(links({"s2.example:443#s2", "s3.example:443#s3"}));
    TestAwait::run(vm->RefreshSubscriptionsAsync(vm->Subscriptions()));
    vm->SetSelectedServer(byName("i1"));
    dialogs.answer(true);
    TestAwait::run(vm->RemoveServer());
    settle();

    // servers.json holds exactly the list in memory.
    QFile file(SettingsService::ServersFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), AppJsonSerializerContext::Write(vm->Servers()->items()));
    SettingsService fresh;
    const QList<ServerPtr> stored = TestAwait::run(fresh.LoadServersAsync());
    EXPECT_EQ(names(stored), (QStringList{"manual", "i2", "s2", "s3"}));
    EXPECT_TRUE(stored[1]->IsFavorite());
    EXPECT_EQ(stored[2]->Id(), byName("s2")->Id());
    for (int i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i]->Id(), vm->Servers()->at(i)->Id());
    auto settingsRead = TestAwait::run(fresh.LoadSettingsAsync());
    ASSERT_TRUE(settingsRead->Subscriptions.has_value());
    EXPECT_EQ(settingsRead->Subscriptions->first()->nameText(), QStringLiteral("Sub"));
    EXPECT_EQ(settingsRead->LastSelectedServerId, vm->SelectedServer()->Id());
}

// A large merge lets the event loop run between its slices. Whatever arrives
// meanwhile, at any of those turns, the list ends as if the merge had been done
// in one step: a deletion leaves no node of the subscription behind, and a second
// refresh of the same subscription leaves one block of its nodes, not two.
class SubscriptionSlicedMergeTest : public SubscriptionRefreshTest
{
protected:
    static constexpr int kNodes = 2500; // three slices

    SubscriptionSlicedMergeTest()
    {
        QStringList hosts;
        for (int i = 0; i < kNodes; ++i)
            hosts << QStringLiteral("n%1.example:443#n%1").arg(i);
        const QByteArray body = links(hosts);
        http.handler = [body](const LocalHttpServer::Request&) {
            LocalHttpServer::Response r;
            r.headers = {{"subscription-userinfo", "upload=1; download=2; total=100"}};
            r.body = body;
            return r;
        };
    }

    // Runs `meanwhile` after `turns` turns of the event loop counted from the
    // end of the download (the usage header is read then), before the parse
    // and the merge's slices.
    void afterDownload(const SubscriptionPtr& live, int turns, std::function<void()> meanwhile)
    {
        auto ticker = std::make_shared<QTimer>();
        ticker->setInterval(0);
        auto count = std::make_shared<int>(-1);
        QObject::connect(ticker.get(), &QTimer::timeout, ticker.get(), [ticker, count, turns, meanwhile]() {
            if ((*count)++ < turns)
                return;
            ticker->stop();
            meanwhile();
        });
        // Once: a second download reads the header again.
        QObject::connect(live.get(), &SubscriptionEntry::totalChanged, ticker.get(), [ticker, count]() {
            if (*count < 0) {
                *count = 0;
                ticker->start();
            }
        });
        m_tickers.append(ticker);
    }

    ~SubscriptionSlicedMergeTest() override
    {
        // A ticker that has not fired holds what its iteration captured.
        for (const std::shared_ptr<QTimer>& t : std::as_const(m_tickers)) {
            t->stop();
            t->disconnect();
        }
    }

    int nodesOf(const QString& id) const
    {
        return int(
            std::count_if(vm->Servers()->begin(), vm->Servers()->end(), [&](const ServerPtr& s) { return s->SubscriptionId() == id; }));
    }

    QList<std::shared_ptr<QTimer>> m_tickers;
};

TEST_F(SubscriptionSlicedMergeTest, ADeletionBetweenSlicesLeavesNoNodesBehind)
{
    for (int turns = 0; turns < 12; ++turns) {
        SCOPED_TRACE("deleted after " + std::to_string(turns) + " turns");
        vm.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        load({server("mine"), server("old", "s1")},
             {subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")))});
        const SubscriptionPtr live = vm->Subscriptions().first();
        std::optional<QCoro::Task<bool>> deletion;
        afterDownload(live, turns, [&] { deletion.emplace(vm->DeleteSubscriptionAsync(live)); });
        TestAwait::run(vm->RefreshSubscriptionsAsync({live}, {}), 20000);
        ASSERT_TRUE(TestAwait::spinUntil([&] { return deletion.has_value(); }, 5000));
        EXPECT_TRUE(TestAwait::run(std::move(*deletion)));
        settle();
        EXPECT_EQ(all(), QStringList{"mine"});
        EXPECT_TRUE(vm->Subscriptions().isEmpty());
        SettingsService fresh;
        EXPECT_EQ(TestAwait::run(fresh.LoadServersAsync()).size(), 1);
    }
}

TEST_F(SubscriptionSlicedMergeTest, ASecondRefreshBetweenSlicesLeavesOneBlock)
{
    for (int turns = 0; turns < 12; ++turns) {
        SCOPED_TRACE("second refresh after " + std::to_string(turns) + " turns");
        vm.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        load({server("mine"), server("old", "s1")},
             {subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")))});
        const SubscriptionPtr live = vm->Subscriptions().first();
        std::optional<QCoro::Task<QString>> second;
        afterDownload(live, turns, [&] { second.emplace(vm->RefreshSubscriptionAsync(live)); });
        TestAwait::run(vm->RefreshSubscriptionAsync(live), 20000);
        ASSERT_TRUE(TestAwait::spinUntil([&] { return second.has_value(); }, 5000));
        TestAwait::run(std::move(*second), 20000);
        settle();
        EXPECT_EQ(nodesOf(QStringLiteral("s1")), kNodes);
        QSet<QString> ids;
        for (const ServerPtr& s : *vm->Servers())
            ids.insert(s->Id());
        EXPECT_EQ(ids.size(), vm->Servers()->count());
        SettingsService fresh;
        EXPECT_EQ(TestAwait::run(fresh.LoadServersAsync()).size(), kNodes + 1);
    }
}

// An old node edited while the merge runs is matched by what it is at the end:
// its host flips between the delivered one and another on turns of the event
// loop until the merge replaces it; the delivered node takes its Id and
// mark exactly when the host it had then is the delivered one.
TEST_F(SubscriptionSlicedMergeTest, AnOldNodeEditedBetweenSlicesIsMatchedAsEdited)
{
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vm.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        load({server("mine")}, {subscription(QStringLiteral("s1"), QStringLiteral("One"), http.url(QStringLiteral("/one")))});
        const SubscriptionPtr live = vm->Subscriptions().first();
        TestAwait::run(vm->RefreshSubscriptionAsync(live), 20000);
        ASSERT_EQ(nodesOf(QStringLiteral("s1")), kNodes);
        const ServerPtr edited = vm->Servers()->at(1);
        ASSERT_EQ(edited->Host(), QStringLiteral("n0.example"));
        const QString editedId = edited->Id();
        edited->SetIsFavorite(true);
        QTimer flipper;
        flipper.setInterval(0);
        int flips = 0;
        quint32 pattern = quint32(round);
        QObject::connect(&flipper, &QTimer::timeout, [&] {
            if (!vm->Servers()->contains(edited)) {
                flipper.stop();
                return;
            }
            // On an irregular half of the turns, so that the host seen when its
            // key is made and the one at the end differ in some rounds.
            pattern = pattern * 1103515245u + 12345u;
            if ((pattern >> 16) & 1u)
                edited->SetHost(++flips % 2 ? QStringLiteral("elsewhere.example") : QStringLiteral("n0.example"));
        });
        flipper.start();
        TestAwait::run(vm->RefreshSubscriptionAsync(live), 20000);
        flipper.stop();
        settle();
        const ServerPtr successor = vm->Servers()->at(1);
        ASSERT_EQ(successor->Host(), QStringLiteral("n0.example"));
        const bool lookedTheSame = edited->Host() == QStringLiteral("n0.example");
        EXPECT_EQ(successor->Id() == editedId, lookedTheSame) << flips << " flips";
        EXPECT_EQ(successor->IsFavorite(), lookedTheSame);
    }
}
