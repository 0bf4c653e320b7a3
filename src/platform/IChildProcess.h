#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

// One child program started by the launcher. Output arrives as whole lines (split at
// CR, LF or CR LF, the terminator left out); Exited comes after the last line of both
// streams, so a listener of Exited has seen everything the child printed.
// All signals are emitted on the thread that owns the object.
class IChildProcess : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IChildProcess() override = default;

    // Starts the program. False when the operating system could not run it; the reason
    // is then in StartError().
    virtual QCoro::Task<bool> StartAsync() = 0;
    virtual QString StartError() const = 0;

    // True once the exit has been reported (Exited emitted).
    virtual bool HasExited() const = 0;
    // Exit status once exited: the program's code, or 128 + the signal that ended it.
    virtual int ExitCode() const = 0;
    virtual qint64 ProcessId() const = 0;

    // Kills the child together with everything in its process group.
    virtual void KillTree() = 0;

    // Completes when the child has exited and its output has been read to the end, or
    // when the time-out passes first (result false). A negative time-out waits forever.
    virtual QCoro::Task<bool> WaitForExitAsync(std::chrono::milliseconds timeout) = 0;

    // Blocking wait for the exit; only for the synchronous exit paths of the program.
    virtual bool WaitForExit(std::chrono::milliseconds timeout) = 0;

signals:
    void LineReceived(const QString& line, bool standardError);
    void Exited(int exitCode);
};

// A process object may be released from inside one of its own signals (a stop that
// resumes on Exited), so it is never deleted on the spot.
struct ChildProcessDeleter
{
    void operator()(IChildProcess* process) const
    {
        if (process)
            process->deleteLater();
    }
};
using ChildProcessPtr = std::unique_ptr<IChildProcess, ChildProcessDeleter>;
