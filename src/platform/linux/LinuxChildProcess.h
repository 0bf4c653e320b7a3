#pragma once

#include "platform/IChildProcess.h"
#include "platform/ProcessStartInfo.h"

#include <QByteArray>
#include <QProcess>

// A QProcess started in a process group of its own (pgid = its pid), with
// PR_SET_PDEATHSIG so it is killed when this program dies, and stdin from /dev/null.
class LinuxChildProcess : public IChildProcess
{
    Q_OBJECT
public:
    explicit LinuxChildProcess(const ProcessStartInfo& startInfo, QObject* parent = nullptr);
    ~LinuxChildProcess() override;

    QCoro::Task<bool> StartAsync() override;
    QString StartError() const override;
    bool HasExited() const override;
    int ExitCode() const override;
    qint64 ProcessId() const override;
    void KillTree() override;
    QCoro::Task<bool> WaitForExitAsync(std::chrono::milliseconds timeout) override;
    bool WaitForExit(std::chrono::milliseconds timeout) override;

    // Sends SIGKILL to the process group led by pid and to pid itself. Never targets
    // pid or group 0 or 1 (which would hit this program's own group or every process).
    // Returns the errno of the group kill; 0 when it was sent, when the group is
    // already gone, or when pid is one never targeted.
    static int KillGroup(qint64 pid);

signals:
    // Internal: emitted once the start has either succeeded or failed.
    void StartSettled();

private:
    struct LineSplitter
    {
        QByteArray pending;
        bool skipLf = false;
    };
    void ReadChannel(QProcess::ProcessChannel channel);
    void SplitAndEmit(LineSplitter& splitter, const QByteArray& data, bool standardError);
    void FlushPartial(LineSplitter& splitter, bool standardError);
    void OnFinished(int exitCode, QProcess::ExitStatus status);

    QProcess m_process;
    LineSplitter m_out;
    LineSplitter m_err;
    QString m_startError;
    qint64 m_pid = 0;
    int m_exitCode = 0;
    bool m_startSettled = false;
    bool m_started = false;
    bool m_exited = false;
};
