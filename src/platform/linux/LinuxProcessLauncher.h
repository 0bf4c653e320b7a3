#pragma once

#include "platform/IProcessLauncher.h"

// Child programs through QProcess, each in its own process group with a parent-death
// signal, so that neither a crash of this program nor a grandchild of the core is left
// running.
class LinuxProcessLauncher : public IProcessLauncher
{
public:
    ChildProcessPtr Create(const ProcessStartInfo& startInfo) override;
};
