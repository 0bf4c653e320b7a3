#pragma once

#include "platform/IChildProcess.h"

// A child process that the test drives: it prints what the test makes it print and
// exits when the test (or a kill) says so.
class FakeChildProcess : public IChildProcess
{
    Q_OBJECT
public:
    using IChildProcess::IChildProcess;

    QCoro::Task<bool> StartAsync() override;
    QString StartError() const override { return m_startError; }
    bool HasExited() const override { return m_exited; }
    int ExitCode() const override { return m_exitCode; }
    qint64 ProcessId() const override { return m_started ? 4242 : 0; }
    void KillTree() override;
    QCoro::Task<bool> WaitForExitAsync(std::chrono::milliseconds timeout) override;
    bool WaitForExit(std::chrono::milliseconds timeout) override;

    // Test controls.
    void PrintLine(const QString& line, bool standardError = false);
    void Exit(int exitCode);

    QString FailStartWith;
    int KillCount = 0;
    bool Started() const { return m_started; }

private:
    QString m_startError;
    bool m_started = false;
    bool m_exited = false;
    int m_exitCode = 0;
};
