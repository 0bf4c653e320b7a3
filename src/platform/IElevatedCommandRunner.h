#pragma once

#include <QString>
#include <QStringList>

// How one run of an outside program ended.
struct CommandRunResult
{
    enum class Outcome
    {
        Exited,            // ExitCode is valid
        FailedToStart,     // ErrorMessage says why
        TimedOut,          // still running at the time-out
        ElevationCanceled, // the user declined the authentication prompt
    };
    Outcome Result = Outcome::FailedToStart;
    int ExitCode = -1;
    QString StandardOutput;
    QString StandardError;
    QString ErrorMessage;
    // After a time-out: whether the process (and its group) was confirmed gone,
    // and the error of the kill, if any.
    bool TerminationConfirmed = true;
    QString TerminationError;
};

// Runs a program with an argument vector (never through a shell), optionally
// with administrator rights through the desktop's authentication prompt.
// Blocks the calling thread until the program ends or the time-out passes; a
// program still running then is killed with its process group.
class IElevatedCommandRunner
{
public:
    virtual ~IElevatedCommandRunner() = default;
    // Elevated runs do not capture output: both texts come back empty.
    virtual CommandRunResult Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs) = 0;
};
