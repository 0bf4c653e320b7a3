/*
 * Stands in for the runner by logging each request and giving back one prepared result.
 */
#pragma once

#include "platform/IElevatedCommandRunner.h"

#include <QList>

// Records every run and answers with a prepared result; never starts anything.
class FakeElevatedCommandRunner : public IElevatedCommandRunner
{
public:
    struct Call
    {
        QString Program;
        QStringList Arguments;
        bool Elevate = false;
        int TimeoutMs = 0;
    };
    QList<Call> Calls;
    // Starts as a finished run with exit code 0 and serves later runs too until the test replaces
    // it.
    CommandRunResult NextResult = [] {
        CommandRunResult r;
        r.Result = CommandRunResult::Outcome::Exited;
        r.ExitCode = 0;
        return r;
    }();

    CommandRunResult Run(const QString& program, const QStringList& arguments, bool elevate, int timeoutMs) override;
};
