#pragma once

#include <QCoroTask>

// The machine's DNS resolver cache.
class IDnsCache
{
public:
    virtual ~IDnsCache() = default;

    // Asks the resolver to forget what it cached; true when it confirmed.
    virtual QCoro::Task<bool> FlushAsync() = 0;
};
