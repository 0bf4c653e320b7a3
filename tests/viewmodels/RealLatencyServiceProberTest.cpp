/*
 * Checks that the prober passes its TUN session question on to the service, which asks it anew at
 * each call, and that an empty batch finishes without reporting.
 */
#include "viewmodels/RealLatencyServiceProber.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeProcessLauncher.h"

#include "system/RealLatencyProbeService.h"

#include <gtest/gtest.h>

TEST(RealLatencyServiceProber, HandsTheTunSessionQuestionAndTheBatchToTheService)
{
    auto service = std::make_shared<RealLatencyProbeService>(nullptr, nullptr, std::make_shared<FakeProcessLauncher>());
    RealLatencyServiceProber prober(service);
    EXPECT_FALSE(service->IsTunActive());
    bool tunSession = true;
    // The lambda refers to the local flag, so changing the flag later changes the service's answer
    // without setting the provider again.
    prober.SetTunSessionProvider([&] { return tunSession; });
    EXPECT_TRUE(service->IsTunActive());
    tunSession = false;
    EXPECT_FALSE(service->IsTunActive());

    int reports = 0;
    TestAwait::run(prober.ProbeAllAsync({}, {}, [&](const std::shared_ptr<ServerEntry>&, int) { ++reports; }, {}));
    EXPECT_EQ(reports, 0);
}
