/*
 * Records fatal errors in the crash log. Install() routes std::terminate through OnTerminate() and
 * then aborts, while OnUiUnhandledException() takes an error caught elsewhere, logs it and runs
 * the exit clean-up.
 */
#include "app/CrashHooks.h"

#include "app/ExitCleanup.h"
#include "system/CrashLog.h"

#include <cstdlib>

namespace {
// A terminate handler must not return, hence the abort once the entry is written.
[[noreturn]] void terminateHandler()
{
    CrashHooks::OnTerminate();
    std::abort();
}
} // namespace

void CrashHooks::Install()
{
    std::set_terminate(terminateHandler);
}

void CrashHooks::OnUiUnhandledException(std::exception_ptr error) noexcept
{
    QString message;
    try {
        // Rethrowing is the way to get at the text inside an exception_ptr; a null one leaves the
        // message empty.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown exception");
    }
    // Logged before the clean-up, so the entry exists even if a clean-up step fails.
    CrashLog::Crash(QStringLiteral("XAML UnhandledException"), error, message, std::nullopt);
    try {
        ExitCleanup::Run(ExitPath::UiUnhandledException);
    } catch (...) {
        // The process ends right after this; a failing step must not hide the crash entry.
        CrashLog::Append(QStringLiteral("CRASH exit clean-up failed after an unhandled exception"));
    }
}

void CrashHooks::OnTerminate() noexcept
{
    // Inside a terminate handler this is the uncaught exception, or null when std::terminate was
    // called without one.
    const std::exception_ptr error = std::current_exception();
    NullableString message;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception&) {
            // An exception object: its text goes with the error itself.
        } catch (...) {
            message = QStringLiteral("a thrown object that is not an exception");
        }
    } else {
        message = QStringLiteral("std::terminate without an active exception");
    }
    CrashLog::Crash(QStringLiteral("AppDomain.UnhandledException"), error, message, true);
}
