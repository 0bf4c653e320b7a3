/*
 * Builds a snapshot of one process from two sources, /proc and waitpid. Look parses the stat text
 * first, reads the status text only when that worked, and asks waitpid only when /proc shows no
 * running process. Reaping consumes an ended child, so its exit code comes from a single call.
 */
#include "platform/linux/LinuxProcessWatch.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readProcFile(qint64 processId, const char* leaf)
{
    const QByteArray path = "/proc/" + QByteArray::number(processId) + '/' + leaf;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // A process that is gone or hidden gives an empty text, which ParseStat then rejects.
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

} // namespace

bool LinuxProcessWatch::ParseStat(const QByteArray& stat, QString& name, char& state, quint64& startTime)
{
    const qsizetype open = stat.indexOf('(');
    // A name may hold ")" itself: "12 (a) b) S 1" gives the name "a) b", and the fields start at
    // S.
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // After the name: state (field 3) ... start time (field 22).
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr qsizetype stateIndex = 0;
    // The list starts at field 3, so field 22 is at index 19 and at least 20 entries are needed.
    constexpr qsizetype startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || fields[stateIndex].size() != 1)
        return false;
    bool ok = false;
    const quint64 start = fields[startTimeIndex].toULongLong(&ok);
    if (!ok)
        return false;
    // The outputs are set only after every check has passed, so a false result leaves them as they
    // were.
    name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    state = fields[stateIndex].at(0);
    startTime = start;
    return true;
}

std::optional<unsigned> LinuxProcessWatch::ParseRealUid(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const unsigned uid = ids.value(0).toUInt(&ok);
        if (ok)
            return uid;
        return std::nullopt;
    }
    return std::nullopt;
}

ProcessSnapshot LinuxProcessWatch::Look(qint64 processId)
{
    ProcessSnapshot snapshot;
    // waitpid with 0 or less would wait for any child at all.
    if (processId <= 0)
        return snapshot;
    char state = 0;
    const bool visible = ParseStat(readProcFile(processId, "stat"), snapshot.Name, state, snapshot.StartTime);
    if (visible)
        snapshot.RealUid = ParseRealUid(readProcFile(processId, "status"));
    if (visible && state != 'Z' && state != 'X') {
        snapshot.Alive = true;
        return snapshot;
    }
    // Ended, or hidden from us: only a child of ours can tell more.
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_t(processId), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // A child ended by a signal gets the shell's form of exit code: signal 9 gives 137. When
    // waitpid fails, as it does for a process that is not our child, neither branch applies and
    // the snapshot stays without an exit code.
    if (reaped == pid_t(processId))
        snapshot.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else if (reaped == 0 && !visible)
        snapshot.Alive = true;
    return snapshot;
}
