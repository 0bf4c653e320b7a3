#pragma once

#include "platform/IProcessWatch.h"

// Reads /proc/<pid>/stat (name, state, start time) and /proc/<pid>/status (real
// user id); both are readable for any process. An ended child of this process
// is reaped with waitpid, which gives its exit code; a child that is hidden from
// /proc (hidepid) still counts as alive while waitpid says it runs.
class LinuxProcessWatch : public IProcessWatch
{
public:
    ProcessSnapshot Look(qint64 processId) override;

    // The parts of a /proc/<pid>/stat line; false when it does not parse. The name
    // sits between the first "(" and the last ")" and may hold blanks and brackets.
    static bool ParseStat(const QByteArray& stat, QString& name, char& state, quint64& startTime);
    // The real user id from a /proc/<pid>/status text.
    static std::optional<unsigned> ParseRealUid(const QByteArray& status);
};
