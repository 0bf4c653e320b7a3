/*
 * Moves a scripted process from not started to exited: a start can be refused, a kill ends a
 * running process through Exit, and waiters resume on the Exited signal.
 */
#include "fakes/FakeChildProcess.h"

#include <QCoroSignal>

QCoro::Task<bool> FakeChildProcess::StartAsync()
{
    if (!FailStartWith.isEmpty()) {
        m_startError = FailStartWith;
        co_return false;
    }
    m_started = true;
    co_return true;
}

void FakeChildProcess::KillTree()
{
    ++KillCount;
    if (m_started && !m_exited)
        Exit(137);
}

QCoro::Task<bool> FakeChildProcess::WaitForExitAsync(std::chrono::milliseconds timeout)
{
    if (m_exited || !m_started)
        co_return m_exited;
    // A negative timeout waits without limit.
    if (timeout.count() < 0) {
        co_await qCoro(this, &IChildProcess::Exited);
        co_return true;
    }
    const auto result = co_await qCoro(this, &IChildProcess::Exited, timeout);
    co_return result.has_value() || m_exited;
}

bool FakeChildProcess::WaitForExit(std::chrono::milliseconds)
{
    return m_exited;
}

void FakeChildProcess::PrintLine(const QString& line, bool standardError)
{
    emit LineReceived(line, standardError);
}

void FakeChildProcess::Exit(int exitCode)
{
    if (m_exited)
        return;
    // State is set before the signal, so slots and resumed waiters already read the final code.
    m_exited = true;
    m_exitCode = exitCode;
    emit Exited(exitCode);
}
