#include "platform/linux/LinuxDnsCache.h"

#include <QCoroTask>

#include <gtest/gtest.h>

// The test main points the system bus at nowhere: the flush reports failure and
// returns instead of hanging.
TEST(LinuxDnsCache, FlushWithoutASystemBusReportsFalse)
{
    LinuxDnsCache cache;
    EXPECT_FALSE(QCoro::waitFor(cache.FlushAsync()));
}
