#pragma once

#include "viewmodels/IElevation.h"

#include <QList>

// Elevation double: never starts anything.
class FakeElevation : public IElevation
{
public:
    bool administrator = false;
    bool relaunchStarts = true;
    QList<QStringList> relaunches;
    QList<int> watchdogs;

    bool IsAdministrator() const override { return administrator; }
    bool RelaunchElevated(const QStringList& arguments) override
    {
        relaunches << arguments;
        return relaunchStarts;
    }
    void StartExitWatchdog(int milliseconds) override { watchdogs << milliseconds; }
};
