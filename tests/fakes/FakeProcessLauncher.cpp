/*
 * Records each request, then hands out a fake process that carries the scripted start failure.
 */
#include "fakes/FakeProcessLauncher.h"

ChildProcessPtr FakeProcessLauncher::Create(const ProcessStartInfo& startInfo)
{
    Created.append(startInfo);
    auto* process = new FakeChildProcess();
    process->FailStartWith = FailStartWith;
    Processes.append(process);
    return ChildProcessPtr(process);
}
