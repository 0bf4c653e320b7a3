#pragma once

#include "platform/IDnsCache.h"

// Counts flushes instead of touching the machine's resolver.
class FakeDnsCache : public IDnsCache
{
public:
    QCoro::Task<bool> FlushAsync() override
    {
        ++FlushCount;
        co_return Result;
    }

    int FlushCount = 0;
    bool Result = true;
};
