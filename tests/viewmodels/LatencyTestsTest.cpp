/*
 * Checks how the server list view model runs latency tests in its two modes, with scripted probers
 * in place of the network. In connect mode each server is probed by its own coroutine and the name
 * decides the outcome; in real mode one call reports a value for each server in turn. The tests
 * watch the list's Reset changes and property announcements to tell a batch, which re-sorts once,
 * from a single test.
 */
#include "ServerListFixture.h"

#include "viewmodels/ILatencyProber.h"
#include "viewmodels/IRealLatencyProber.h"

#include <QCoroTimer>
#include <QTimer>

namespace {

// Answers by server name after a short wait: "ok<ms>", "slow" (timed out),
// "nothing" (success without a value); anything else fails.
class ScriptedProber : public ILatencyProber
{
public:
    int inFlight = 0;
    int maxInFlight = 0;
    QCoro::Task<Result> ProbeAsync(std::shared_ptr<ServerEntry> server, QList<std::shared_ptr<ServerEntry>>,
                                   std::chrono::milliseconds timeLimit, CancellationToken) override
    {
        EXPECT_EQ(timeLimit, std::chrono::seconds(3));
        // Counted before the wait and taken back after it, so maxInFlight holds the largest number
        // of probes that were suspended together.
        maxInFlight = std::max(maxInFlight, ++inFlight);
        QTimer tick;
        tick.setSingleShot(true);
        // Without a real suspension each probe would end before the next began, and maxInFlight
        // would stay at 1.
        tick.start(5);
        co_await tick;
        --inFlight;
        const QString name = server->nameText();
        // The number follows the two-letter prefix: "ok30" answers 30 milliseconds.
        if (name.startsWith(u"ok"))
            co_return Result{Status::Success, name.mid(2).toInt()};
        if (name == u"slow")
            co_return Result{Status::TimedOut, std::nullopt};
        if (name == u"nothing")
            co_return Result{Status::Success, std::nullopt};
        co_return Result{Status::Failed, std::nullopt};
    }
};

class ScriptedRealProber : public IRealLatencyProber
{
public:
    QCoro::Task<void> ProbeAllAsync(QList<std::shared_ptr<ServerEntry>> servers, QList<std::shared_ptr<ServerEntry>>, Report report,
                                    CancellationToken) override
    {
        // Counts down so that the servers get different values in list order: 100 for the first,
        // 99 for the second.
        int ms = 100;
        for (const auto& s : servers)
            report(s, ms--);
        co_return;
    }
};

} // namespace

class LatencyTestsTest : public ServerListFixture
{
protected:
    // Both probers are members of this class and so exist before this body hands out their
    // addresses.
    LatencyTestsTest() { vm = std::make_unique<ServerListViewModel>(dialogs, *settings, &prober, &realProber); }
    ScriptedProber prober;
    ScriptedRealProber realProber;
};

TEST_F(LatencyTestsTest, ConnectModeMapsResultsKeepsSixteenInFlightAndResortsOnceAtTheEnd)
{
    // With the thirty added below the list holds 35 servers, well above the limit of sixteen, so
    // the limit is really reached.
    QList<ServerPtr> list{server("ok30"), server("slow"), server("nothing"), server("bad"), server("ok10")};
    for (int i = 0; i < 30; ++i)
        list << server(QStringLiteral("ok%1").arg(100 + i));
    load(list);
    vm->SetLatencyTestMode(QStringLiteral("connect"));
    vm->SetIsSortLatency(false);
    byName("ok30")->SetLatencyMs(1); // something to sort by
    vm->SetSortMode(ServerSortMode::Latency);
    int rebuilds = 0;
    QObject::connect(vm->VisibleServers(), &ObservableListBase::changed, [&](const ListChange& c) {
        if (c.action == ListChange::Action::Reset)
            ++rebuilds;
    });
    int announced = 0;
    QObject::connect(vm.get(), &ObservableObject::propertyChanged, [&](const QString& n) {
        if (n == u"CanSortByLatency")
            ++announced;
    });
    TestAwait::run(vm->TestAllLatencies());
    EXPECT_EQ(prober.maxInFlight, 16);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(announced, 1);
    EXPECT_FALSE(vm->IsTestingLatencies());
    // Time-out, success without a value and failure all end as -1, the mark for no measurement.
    EXPECT_EQ(byName("slow")->LatencyMs(), -1);
    EXPECT_EQ(byName("nothing")->LatencyMs(), -1);
    EXPECT_EQ(byName("bad")->LatencyMs(), -1);
    // Sorted by number and not by text: 10, 30, 100. The 1 set earlier on ok30 has been replaced
    // by its probe result.
    EXPECT_EQ(visible().mid(0, 3), (QStringList{"ok10", "ok30", "ok100"}));

    // Outside a batch every single result re-sorts at once.
    rebuilds = 0;
    TestAwait::run(vm->TestServerLatency(byName("ok10")));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_FALSE(byName("ok10")->IsTestingLatency());
}

TEST_F(LatencyTestsTest, RealModeAndTheOneServerRule)
{
    load({server("a"), server("b")});
    // No mode is chosen here, so the default must be the real one; the connect prober would fail
    // both names and leave -1.
    TestAwait::run(vm->TestAllLatencies());
    EXPECT_EQ(byName("a")->LatencyMs(), 100);
    EXPECT_EQ(byName("b")->LatencyMs(), 99);

    auto chain = server("chain", "", "chain");
    EXPECT_FALSE(vm->CanTestServerLatency(chain));
    vm->Servers()->clear();
    TestAwait::run(vm->TestAllLatencies()); // nothing visible: nothing happens
    EXPECT_FALSE(vm->IsTestingLatencies());
}
