#pragma once

#include "platform/IElevatedCommandRunner.h"

// Runs the program directly, or through pkexec (polkit's authentication
// prompt) when asked to elevate. The child leads its own process group so that
// a time-out can end everything it started.
class LinuxElevatedCommandRunner : public IElevatedCommandRunner
{
public:
    CommandRunResult Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs) override;
};
