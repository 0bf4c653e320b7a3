#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// The take-over after a relaunch with raised rights for TUN mode: the new
// process ends the one that started it. Before it signals anything it makes
// sure that the process it was told about is this very program
// (/proc/<pid>/exe) and belongs to the invoking user; a foreign, dead or
// unverifiable process is left alone.
class ProcessTakeover
{
public:
    struct Timing
    {
        std::chrono::milliseconds InitialDelay{150};
        std::chrono::milliseconds CloseGrace{350};
        std::chrono::milliseconds KillWait{3000};
        std::chrono::milliseconds Poll{20};
    };

    // The user the program acts for: the real user, or, for a copy started as
    // root by pkexec or sudo, the user who asked for it.
    static uid_t InvokingUser();
    // True when the process runs our executable and belongs to `user`.
    static bool IsOurProgram(qint64 pid, uid_t user);
    // Gone, or a zombie waiting for its parent.
    static bool HasExited(qint64 pid);

    // Asks the process to close (SIGTERM), kills it after the grace time and
    // waits for it. True when it ended (or was gone already); false when it is
    // not ours, or did not end.
    static QCoro::Task<bool> EndPreviousInstanceAsync(qint64 pid, Timing timing);
    static QCoro::Task<bool> EndPreviousInstanceAsync(qint64 pid) { return EndPreviousInstanceAsync(pid, Timing{}); }

    // The executable a process runs; for a file removed or replaced since it
    // started, the name it ran from (without the kernel's " (deleted)" note).
    // Empty when it cannot be read.
    static QString ExecutableOf(qint64 pid);
    static std::optional<uid_t> OwnerOf(qint64 pid);
};
