/*
 * Records each run request with its arguments and returns the prepared result unchanged.
 */
#include "fakes/FakeElevatedCommandRunner.h"

CommandRunResult FakeElevatedCommandRunner::Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs)
{
    Calls.append(Call{program, arguments, elevate, timeoutMs});
    return NextResult;
}
