/*
 * Records each launch request, including those it is told to refuse, and starts nothing.
 */
#include "fakes/FakeDetachedLauncher.h"

bool FakeDetachedLauncher::StartDetached(const QString& program, const QStringList& arguments, QString& error)
{
    Calls.append({program, arguments});
    if (!FailWith.isEmpty()) {
        error = FailWith;
        return false;
    }
    return true;
}

bool FakeDetachedLauncher::StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error)
{
    // Cleared first, so a refused start leaves 0 instead of the caller's old value.
    processId = 0;
    if (!StartDetached(program, arguments, error))
        return false;
    processId = ChildProcessId;
    return true;
}
