#pragma once

#include "fakes/FakeChildProcess.h"
#include "platform/IProcessLauncher.h"

#include <QList>
#include <QPointer>

// Hands out FakeChildProcess objects and remembers what they were started with.
class FakeProcessLauncher : public IProcessLauncher
{
public:
    ChildProcessPtr Create(const ProcessStartInfo& startInfo) override;

    // Start information of every Create call, oldest first.
    QList<ProcessStartInfo> Created;
    // The processes handed out (null once the owner released them).
    QList<QPointer<FakeChildProcess>> Processes;
    // When set, every process fails to start with this error text.
    QString FailStartWith;

    FakeChildProcess* Last() const { return Processes.isEmpty() ? nullptr : Processes.last().data(); }
};
