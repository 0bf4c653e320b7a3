#include "app/ProcessTakeover.h"

#include "app/AppLog.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

uid_t ProcessTakeover::InvokingUser()
{
    const uid_t real = ::getuid();
    if (real != 0)
        return real;
    for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint value = qEnvironmentVariable(name).toUInt(&ok);
        if (ok)
            return uid_t(value);
    }
    return real;
}

QString ProcessTakeover::ExecutableOf(qint64 pid)
{
    const QString link = QStringLiteral("/proc/%1/exe").arg(pid);
    QString target = QFile::symLinkTarget(link);
    const QString deleted = QStringLiteral(" (deleted)");
    if (!target.endsWith(deleted))
        return target;
    // The kernel notes a file removed (or replaced by an update) since the
    // process started; the name it ran from is what counts. A file that is
    // really called so still has a name: no links left tells the two apart.
    struct stat st
    {};
    if (::stat(QFile::encodeName(link).constData(), &st) == 0 && st.st_nlink == 0)
        target.chop(deleted.size());
    return target;
}

std::optional<uid_t> ProcessTakeover::OwnerOf(qint64 pid)
{
    struct stat st
    {};
    const QByteArray path = QStringLiteral("/proc/%1").arg(pid).toLocal8Bit();
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

bool ProcessTakeover::IsOurProgram(qint64 pid, uid_t user)
{
    const QString theirs = ExecutableOf(pid);
    const QString ours = ExecutableOf(::getpid());
    if (theirs.isEmpty() || ours.isEmpty() || theirs != ours)
        return false;
    const std::optional<uid_t> owner = OwnerOf(pid);
    return owner && *owner == user;
}

bool ProcessTakeover::HasExited(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // "pid (comm) S ...": the state follows the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state == 'Z' || state == 'X';
}

namespace {
QCoro::Task<bool> waitForExit(qint64 pid, std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    QElapsedTimer clock;
    clock.start();
    while (!ProcessTakeover::HasExited(pid)) {
        if (clock.elapsed() >= limit.count())
            co_return false;
        co_await QCoro::sleepFor(poll);
    }
    co_return true;
}
} // namespace

QCoro::Task<bool> ProcessTakeover::EndPreviousInstanceAsync(qint64 pid, Timing timing)
{
    if (pid <= 0 || pid == ::getpid())
        co_return false;
    co_await QCoro::sleepFor(timing.InitialDelay);
    if (HasExited(pid))
        co_return true;
    if (!IsOurProgram(pid, InvokingUser())) {
        qCWarning(lcApp) << "take-over: process" << pid << "is not this program of this user; left alone";
        co_return false;
    }
    // Ask first: the previous instance runs its own exit clean-up on SIGTERM.
    ::kill(pid_t(pid), SIGTERM);
    if (co_await waitForExit(pid, timing.CloseGrace, timing.Poll))
        co_return true;
    // Its core dies with it (parent-death signal), so the tree goes with the process.
    ::kill(pid_t(pid), SIGKILL);
    const bool ended = co_await waitForExit(pid, timing.KillWait, timing.Poll);
    if (!ended)
        qCWarning(lcApp) << "take-over: process" << pid << "did not end";
    co_return ended;
}
