#pragma once

#include <exception>

// The last lines of defence: an exception that reaches the event loop, and one
// that escapes any other thread (std::terminate). Both leave a CRASH entry in
// the lifecycle log; only the event-loop one runs the exit clean-up, because the
// UI thread is known to be in a consistent place there.
class CrashHooks
{
public:
    // Installs the terminate handler ("AppDomain.UnhandledException", no clean-up).
    static void Install();

    // An exception stopped at the event loop: CRASH "XAML UnhandledException",
    // then the clean-up (once, TUN flag false). The caller ends the process.
    static void OnUiUnhandledException(std::exception_ptr error) noexcept;

    // What the terminate handler writes before the process aborts.
    static void OnTerminate() noexcept;
};
