#pragma once

#include "platform/IProcessWatch.h"

#include <QList>

// Plays back one snapshot per look; the last one stays once the script is used up.
class FakeProcessWatch : public IProcessWatch
{
public:
    QList<ProcessSnapshot> Script;
    QList<qint64> Looks;

    ProcessSnapshot Look(qint64 processId) override
    {
        const qsizetype step = Looks.size();
        Looks << processId;
        if (Script.isEmpty())
            return {};
        return Script.value(step, Script.last());
    }
};
