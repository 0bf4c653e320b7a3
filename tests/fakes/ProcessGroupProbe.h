#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

// Looks at the machine's process table for tests of process clean-up.
class ProcessGroupProbe
{
public:
    // True while any process of the group is alive (zombies waiting to be reaped do
    // not count).
    static bool HasLiveMembers(qint64 processGroup);
    // True while the process exists and is not a zombie.
    static bool IsLive(qint64 pid);
    // The process group of a process, or -1 when it is gone.
    static qint64 GroupOf(qint64 pid);
    // Live processes whose command line contains the fragment.
    static QList<qint64> FindByCommandLine(const QString& fragment);
    // Runs the event loop until the condition holds or the time is up; returns the
    // condition's last value.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
};
