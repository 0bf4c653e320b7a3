#pragma once

#include "app/LaunchMode.h"
#include "system/JumpListRequest.h"

#include <QStringList>

#include <optional>

// What the command line asks of this start. Every switch is compared against a
// whole argument ignoring ASCII case; the program path takes part like any other
// argument.
struct LaunchOptions
{
    static const QString StartupMinimizedSwitch;    // "--startup-minimized"
    static const QString TunSwitch;                 // "--tun"
    static const QString ParentPidPrefix;           // "--parent-pid="
    static const QString JumpElevatedForwardSwitch; // "--jump-elevated-forward"

    std::optional<JumpListRequest> Request;
    std::optional<qint64> ParentPid;
    // "--startup-minimized" and no jump-list request.
    bool StartMinimized = false;
    bool TunLaunch = false;
    bool JumpElevatedForward = false;

    // A TUN relaunch that replaces the process named by "--parent-pid=".
    bool IsTakeover() const { return TunLaunch && ParentPid.has_value(); }
    LaunchMode Mode() const;

    static LaunchOptions Parse(const QStringList& arguments);

    // The first "--parent-pid=" argument whose rest reads as an integer above 0
    // (surrounding white space and a sign allowed); arguments that do not read
    // are passed over.
    static std::optional<qint64> TryGetParentProcessId(const QStringList& arguments);
};
