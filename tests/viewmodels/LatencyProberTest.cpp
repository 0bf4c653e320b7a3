/*
 * Runs LatencyProber over a LatencyProbeService whose echo source is a fake, and checks that
 * status and milliseconds arrive as expected for success, time-out and failure. One prober and one
 * server serve the three cases; the fake's Reply is the state that changes between them.
 */
#include "viewmodels/LatencyProber.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeIcmpEcho.h"

#include "models/ServerEntry.h"
#include "system/LatencyProbeService.h"
#include "system/PingProbeService.h"
#include "system/TcpConnectProbeService.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The view models' probe gives the service's three outcomes as its own.
TEST(LatencyProber, CarriesTheServicesOutcome)
{
    auto echo = std::make_shared<FakeIcmpEcho>();
    LatencyProber prober(
        std::make_shared<LatencyProbeService>(std::make_shared<TcpConnectProbeService>(), std::make_shared<PingProbeService>(echo)));
    auto server = std::make_shared<ServerEntry>();
    // The expected values come from the echo fake, so this protocol has to take the ping path; a
    // TCP connect would not look at Reply.
    server->SetProtocol(QStringLiteral("hysteria2"));
    server->SetHost(QStringLiteral("127.0.0.1"));
    server->SetPort(443);

    struct Case
    {
        IcmpEchoReply reply;
        ILatencyProber::Status status;
        // Empty unless the reply succeeded: the 0ms in the two other replies must not come out as
        // a measured 0.
        std::optional<int> milliseconds;
    };
    const Case cases[] = {
        {{IcmpEchoStatus::Success, 7ms, {}}, ILatencyProber::Status::Success, 7},
        {{IcmpEchoStatus::TimedOut, 0ms, QStringLiteral("no reply")}, ILatencyProber::Status::TimedOut, std::nullopt},
        {{IcmpEchoStatus::Failed, 0ms, QStringLiteral("unreachable")}, ILatencyProber::Status::Failed, std::nullopt},
    };
    for (const Case& c : cases) {
        echo->Reply = c.reply;
        const ILatencyProber::Result result = TestAwait::run(prober.ProbeAsync(server, {server}, 3s, {}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.milliseconds, c.milliseconds);
    }
}
