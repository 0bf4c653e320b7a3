#pragma once

#include "platform/IPrivilege.h"

#include <QString>

// Root, or a process holding CAP_NET_ADMIN in its effective set, may change
// routes and interface settings.
class LinuxPrivilege : public IPrivilege
{
public:
    bool IsElevated() override;
    // The CapEff bit mask of a /proc/<pid>/status text; none when absent.
    static bool HasNetAdmin(const QString& statusText);
};
