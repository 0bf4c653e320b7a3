#pragma once

#include <QString>

// What TUN mode needs of the TUN helper service.
class ITunControl
{
public:
    virtual ~ITunControl() = default;

    // Where the kernel's TUN device must be for the core to use it.
    virtual QString TunDriverPath() const = 0;
    virtual bool IsTunDriverAvailable() const = 0;
    // Blocking; run on the thread pool (or at exit). May throw.
    virtual void CleanupTunRoutes(const QString& serverHost) = 0;
    // Blocking; errors swallowed.
    virtual void ResetTunDnsServers() = 0;
};
