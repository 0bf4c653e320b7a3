/*
 * Wraps each start description in a new LinuxChildProcess, owned by the returned pointer.
 */
#include "platform/linux/LinuxProcessLauncher.h"

#include "platform/linux/LinuxChildProcess.h"

ChildProcessPtr LinuxProcessLauncher::Create(const ProcessStartInfo& startInfo)
{
    return ChildProcessPtr(new LinuxChildProcess(startInfo));
}
