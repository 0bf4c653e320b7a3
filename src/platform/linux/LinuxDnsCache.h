#pragma once

#include "platform/IDnsCache.h"

// systemd-resolved's cache, flushed over the system bus (FlushCaches of
// org.freedesktop.resolve1.Manager). Machines without resolved have no cache of that
// kind to flush; the call then reports false.
class LinuxDnsCache : public IDnsCache
{
public:
    QCoro::Task<bool> FlushAsync() override;
};
