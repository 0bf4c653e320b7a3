#pragma once

#include <QString>

#include <optional>

// What can be seen of a process from outside at one moment. Everything here is
// readable for processes of another user too, set-user-ID ones included.
struct ProcessSnapshot
{
    // False once the process has ended, or when no process has the id.
    bool Alive = false;
    // The kernel's short name of the program it runs (the file name, at most 15
    // bytes); empty when it could not be read.
    QString Name;
    // The real user id; none when it could not be read.
    std::optional<unsigned> RealUid;
    // When it started, in clock ticks since boot; another value under the same id
    // means the id was reused. 0 when it could not be read.
    quint64 StartTime = 0;
    // A child of this process that had ended is reaped by the look that saw it end:
    // its exit code, or 128 + the signal that ended it.
    std::optional<int> ExitCode;
};

// Looks at a running process by id, without waiting and without signals.
class IProcessWatch
{
public:
    virtual ~IProcessWatch() = default;
    virtual ProcessSnapshot Look(qint64 processId) = 0;
};
