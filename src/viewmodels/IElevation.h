#pragma once

#include <QStringList>

// Administrator rights: the check, and the relaunch of this program with them.
class IElevation
{
public:
    virtual ~IElevation() = default;

    virtual bool IsAdministrator() const = 0;
    // Starts this program again, elevated, with the given arguments; does not wait.
    // False when it could not be started or the user declined.
    virtual bool RelaunchElevated(const QStringList& arguments) = 0;
    // Ends this process after the given time unless it has ended by itself.
    virtual void StartExitWatchdog(int milliseconds) = 0;
};
