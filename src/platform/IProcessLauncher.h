#pragma once

#include "platform/IChildProcess.h"
#include "platform/ProcessStartInfo.h"

// Starts child programs that die with this program: each child gets its own process
// group, is killed when its parent goes away, and reads its standard input from
// /dev/null; standard output and standard error are redirected to the caller.
class IProcessLauncher
{
public:
    virtual ~IProcessLauncher() = default;

    // Creates the process object; nothing runs until StartAsync.
    virtual ChildProcessPtr Create(const ProcessStartInfo& startInfo) = 0;
};
