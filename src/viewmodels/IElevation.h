#pragma once

#include <QStringList>

#include <QCoroTask>

// How a relaunch with administrator rights ended.
enum class RelaunchOutcome
{
    // The elevated copy runs (or already ran): this process may end.
    Started,
    // The user dismissed or failed the password prompt; nothing runs.
    Declined,
    // It could not be started, or the elevated copy never ran.
    Failed,
};

// Administrator rights: the check, and the relaunch of this program with them.
class IElevation
{
public:
    virtual ~IElevation() = default;

    virtual bool IsAdministrator() const = 0;
    // Starts this program again, elevated, with the given arguments, and completes
    // once the user has answered the password prompt (which may take long); the
    // calling thread is never blocked meanwhile.
    virtual QCoro::Task<RelaunchOutcome> RelaunchElevatedAsync(const QStringList& arguments) = 0;
    // Ends this process after the given time unless it has ended by itself.
    virtual void StartExitWatchdog(int milliseconds) = 0;
};
