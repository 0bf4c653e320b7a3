/*
 * Reads /proc to tell which processes are alive, to which group they belong and what command line
 * they run. Except for the polling in WaitUntil, each answer is a snapshot: a process may end
 * right after, or even during, the scan, and one whose entry can't be read is skipped.
 */
#include "fakes/ProcessGroupProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {
// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp.
bool ReadStat(const QString& pid, char& state, qint64& group)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = f.readAll();
    // The name may itself hold spaces and parentheses, so the last ')' ends it: "42 (a) b) S 1 40"
    // leaves "S 1 40", that is state S and group 40.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields[0].isEmpty())
        return false;
    state = fields[0][0];
    group = fields[2].toLongLong();
    return true;
}
} // namespace

bool ProcessGroupProbe::HasLiveMembers(qint64 processGroup)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        char state = 0;
        qint64 group = 0;
        // Zombies and dead processes may still have an entry, but don't count as live.
        if (ReadStat(entry, state, group) && group == processGroup && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

QList<qint64> ProcessGroupProbe::FindByCommandLine(const QString& fragment)
{
    QList<qint64> found;
    const QByteArray needle = fragment.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QByteArray cmdline = f.readAll();
        // The arguments are separated by NUL; with spaces instead, a fragment such as "sleep 30"
        // can match across two of them.
        cmdline.replace('\0', ' ');
        char state = 0;
        qint64 group = 0;
        if (cmdline.contains(needle) && ReadStat(entry, state, group) && state != 'Z')
            found.append(pid);
    }
    return found;
}

bool ProcessGroupProbe::IsLive(qint64 pid)
{
    char state = 0;
    qint64 group = 0;
    return ReadStat(QString::number(pid), state, group) && state != 'Z' && state != 'X';
}

// Gives -1 when the process can't be read; a zombie still reports its group.
qint64 ProcessGroupProbe::GroupOf(qint64 pid)
{
    char state = 0;
    qint64 group = -1;
    if (!ReadStat(QString::number(pid), state, group))
        return -1;
    return group;
}

bool ProcessGroupProbe::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // One last look, so a condition that came true during the final pause still counts.
        if (deadline.hasExpired())
            return condition();
        // Keeps signals and timers running while waiting; a condition that depends on them would
        // otherwise never come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
