/*
 * Runs one child through QProcess in a process group of its own and turns its two output streams
 * into lines. StartAsync launches it and waits until the started or failed-to-start handler
 * settles the outcome. Output is split separately for each stream, and OnFinished drains what is
 * left before it records the exit code and emits Exited. m_started and m_exited let the kill and
 * wait methods return at once for a child that never ran or has already ended.
 */
#include "platform/linux/LinuxChildProcess.h"

#include <QCoroSignal>
#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

LinuxChildProcess::LinuxChildProcess(const ProcessStartInfo& startInfo, QObject* parent) : IChildProcess(parent)
{
    m_process.setProgram(startInfo.FileName);
    m_process.setArguments(startInfo.Arguments);
    m_process.setWorkingDirectory(startInfo.WorkingDirectory);
    m_process.setProcessEnvironment(startInfo.Environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());

    // Taken before the fork, so that the child can compare it with getppid(): a child whose parent
    // has died is adopted and sees another id.
    const pid_t parentPid = ::getpid();
    m_process.setChildProcessModifier([parentPid] {
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before the death signal was armed.
        if (::getppid() != parentPid)
            ::_exit(127);
    });

    connect(&m_process, &QProcess::started, this, [this] {
        m_pid = m_process.processId();
        m_started = true;
        if (!m_startSettled) {
            m_startSettled = true;
            emit StartSettled();
        }
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && !m_startSettled) {
            m_startError = m_process.errorString();
            m_startSettled = true;
            emit StartSettled();
        }
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { ReadChannel(QProcess::StandardOutput); });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] { ReadChannel(QProcess::StandardError); });
    connect(&m_process, &QProcess::finished, this, &LinuxChildProcess::OnFinished);
}

LinuxChildProcess::~LinuxChildProcess()
{
    // Disconnecting first keeps the kill from running OnFinished on an object being destroyed. The
    // wait gives QProcess up to a second to reap the child.
    if (m_started && !m_exited) {
        m_process.disconnect(this);
        KillGroup(m_pid);
        m_process.waitForFinished(1000);
    }
}

QCoro::Task<bool> LinuxChildProcess::StartAsync()
{
    m_process.start();
    if (!m_startSettled) {
        // The launch reports back through the event loop; a start that already failed
        // or succeeded inside start() has settled the flag.
        if (m_process.state() == QProcess::NotRunning && m_process.error() == QProcess::FailedToStart) {
            m_startError = m_process.errorString();
            m_startSettled = true;
        } else {
            co_await qCoro(this, &LinuxChildProcess::StartSettled);
        }
    }
    // A failure without a message still gets a text naming the program, so false never comes with
    // an empty StartError().
    if (!m_started && m_startError.isEmpty())
        m_startError = QStringLiteral("%1: %2").arg(m_process.program(), m_process.errorString());
    co_return m_started;
}

QString LinuxChildProcess::StartError() const
{
    return m_startError;
}

bool LinuxChildProcess::HasExited() const
{
    return m_exited;
}

int LinuxChildProcess::ExitCode() const
{
    return m_exitCode;
}

qint64 LinuxChildProcess::ProcessId() const
{
    return m_pid;
}

int LinuxChildProcess::KillGroup(qint64 pid)
{
    // Negated, 0 would signal the caller's own group and 1 every process it may signal.
    if (pid <= 1)
        return 0;
    // The negative id addresses the whole group; ESRCH is no error, as the group is then already
    // gone. The result is kept before the second kill, which may change errno and reaches the
    // child even when no group bears its id.
    const int error = ::kill(-static_cast<pid_t>(pid), SIGKILL) != 0 && errno != ESRCH ? errno : 0;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return error;
}

void LinuxChildProcess::KillTree()
{
    if (!m_started || m_exited)
        return;
    KillGroup(m_pid);
}

QCoro::Task<bool> LinuxChildProcess::WaitForExitAsync(std::chrono::milliseconds timeout)
{
    // Exited is emitted once, so a wait begun after it would otherwise never see it.
    if (m_exited || !m_started)
        co_return m_exited;
    if (timeout.count() < 0) {
        co_await qCoro(this, &IChildProcess::Exited);
        co_return true;
    }
    const auto result = co_await qCoro(this, &IChildProcess::Exited, timeout);
    co_return result.has_value() || m_exited;
}

bool LinuxChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    if (m_exited || !m_started)
        return m_exited;
    // waitForFinished delivers the remaining output and the finished signal itself.
    m_process.waitForFinished(static_cast<int>(timeout.count()));
    return m_exited;
}

void LinuxChildProcess::ReadChannel(QProcess::ProcessChannel channel)
{
    m_process.setReadChannel(channel);
    const QByteArray data = m_process.readAll();
    if (channel == QProcess::StandardError)
        SplitAndEmit(m_err, data, true);
    else
        SplitAndEmit(m_out, data, false);
}

void LinuxChildProcess::SplitAndEmit(LineSplitter& splitter, const QByteArray& data, bool standardError)
{
    for (const char c : data) {
        // A CR ends the line at once and skipLf swallows an LF right after it, even one in the
        // next chunk. So "a\r\nb" emits "a" and leaves "b" pending, while "\n\n" emits two empty
        // lines.
        if (splitter.skipLf) {
            splitter.skipLf = false;
            if (c == '\n')
                continue;
        }
        if (c == '\r' || c == '\n') {
            splitter.skipLf = (c == '\r');
            // Decoding waits for the whole line, so a UTF-8 character split between two reads
            // stays intact.
            const QString line = QString::fromUtf8(splitter.pending);
            splitter.pending.clear();
            emit LineReceived(line, standardError);
            continue;
        }
        splitter.pending.append(c);
    }
}

void LinuxChildProcess::FlushPartial(LineSplitter& splitter, bool standardError)
{
    if (splitter.pending.isEmpty())
        return;
    const QString line = QString::fromUtf8(splitter.pending);
    splitter.pending.clear();
    emit LineReceived(line, standardError);
}

// A child ended by SIGKILL, signal 9, is reported as 137.
void LinuxChildProcess::OnFinished(int exitCode, QProcess::ExitStatus status)
{
    ReadChannel(QProcess::StandardOutput);
    ReadChannel(QProcess::StandardError);
    FlushPartial(m_out, false);
    FlushPartial(m_err, true);
    // QProcess keeps the terminating signal's number as the code of a crash exit;
    // 128 + signal is how shells and other runtimes report it.
    m_exitCode = status == QProcess::CrashExit ? 128 + exitCode : exitCode;
    // Set before the signal, so that a listener of Exited already finds HasExited() true.
    m_exited = true;
    emit Exited(m_exitCode);
}
