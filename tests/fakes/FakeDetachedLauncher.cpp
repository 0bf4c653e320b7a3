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
