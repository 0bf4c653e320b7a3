#pragma once

#include <sys/types.h>

// Starts a program with fork and exec, and tells whether it really started: a
// close-on-exec pipe carries the error of whatever failed in the child before
// the exec, and closes without a word once the exec has happened. Plain POSIX,
// for the program and the updater alike.
class ChildLaunch
{
public:
    enum class Streams
    {
        Inherit,
        NullInput, // standard input from /dev/null
        NullAll,   // standard input, output and error on /dev/null
    };

    struct Options
    {
        // A session of its own, away from our terminal and signals.
        bool NewSession = false;
        // A second fork in between, so that the program is nobody's child here
        // (it outlives us, and we never reap it).
        bool Orphan = false;
        // No blocked signals and every signal handled by default, whatever we set.
        bool DefaultSignals = false;
        Streams Stdio = Streams::Inherit;
        // The folder the program starts in; ours when null.
        const char* WorkingDir = nullptr;
        // Runs in the child first of all; only async-signal-safe calls. Gives 0,
        // or the errno that stops the start.
        int (*Prepare)(const void* context) = nullptr;
        const void* Context = nullptr;
    };

    struct Result
    {
        // 0 once the program runs, else the errno of what failed, here or in the child.
        int Error = 0;
        // An orphan's launching child ended other than cleanly (Error stays 0).
        bool LauncherFailed = false;
        // The program's process, for the caller to wait on; -1 for an orphan.
        pid_t Pid = -1;

        bool Started() const { return Error == 0 && !LauncherFailed; }
    };

    // argv is null-terminated and holds the program's own name first. Everything
    // the child touches must be prepared before the call.
    static Result Start(const char* path, char* const argv[], const Options& options);
};
