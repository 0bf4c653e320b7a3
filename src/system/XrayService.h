#pragma once

#include "config/BuiltXrayConfig.h"
#include "config/RouteTestEndpoint.h"
#include "platform/IChildProcess.h"
#include "platform/ProcessStartInfo.h"
#include "system/CoreStartupDiagnosis.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

class IDnsCache;
class IProcessLauncher;

// Runs the proxy core as a child process: writes its configuration, starts it,
// judges whether it came up, keeps the last 500 lines it (and our own diagnostics)
// printed, and stops it. One instance per process.
//
// Start, stop and the shut-down stop are not serialised here; the caller holds its
// session gate. Process events arrive on the thread that owns the service; diagnostic
// lines may be appended from any thread, and LogReceived is emitted on the thread
// that appended the line.
class XrayService : public QObject
{
    Q_OBJECT
public:
    static constexpr int LogRingCapacity = 500;
    static constexpr std::chrono::milliseconds ReadyTimeout{3000};
    static constexpr std::chrono::milliseconds DrainTimeout{1000};
    static constexpr std::chrono::milliseconds ShutdownWait{500};
    // How much of the core's own output the reason of an unexpected exit quotes.
    static constexpr int RecentOutputLines = 5;

    // Both backends are required; the composition root gives the machine's own.
    XrayService(std::shared_ptr<IProcessLauncher> launcher, std::shared_ptr<IDnsCache> dnsCache, QObject* parent = nullptr);
    ~XrayService() override;

    // Assets/engine/xray and Assets/rules beside the executable.
    static QString CoreExePath();
    static QString RulesDir();

    // Stops a core that still runs, writes the configuration, starts the core and waits
    // up to ReadyTimeout for its start line and, when the configuration has a system
    // proxy port, for that port to accept a connection. True when the core counts as
    // started; false with LastError set otherwise (a core that never opened its port
    // is stopped).
    QCoro::Task<bool> StartAsync(BuiltXrayConfig config);
    // Stops the core (if one is held), then flushes the DNS cache.
    QCoro::Task<> StopAsync();
    // Synchronous stop for the exit paths: kill, wait at most ShutdownWait, no flush.
    void StopForShutdown();

    bool IsRunning() const;
    QString LastError() const { return m_lastError; }
    std::optional<RouteTestEndpoint> CurrentRouteTest() const { return m_currentRouteTest; }

    // Copy of the ring, oldest line first.
    QStringList GetLogBuffer() const;
    void ClearLogBuffer();
    // For other services' log lines (the TUN clean-up's sink); callable from any thread.
    void AppendDiagnosticLog(const QString& line);

    // Shared with the real-latency probe's temporary core.
    static ProcessStartInfo CreateCoreStartInfo(const QString& configPath);
    // Waits for the exit and the end of the output, at most DrainTimeout.
    static QCoro::Task<> DrainOutputAsync(IChildProcess& process);
    // The text to show for a core that did not come up; the diagnosis of the output
    // is stored in *diagnosis when given.
    static QString DescribeStartFailure(const QString& startupOutput, int exitCode, CoreStartupDiagnosis* diagnosis = nullptr);
    // The text to show for a core that ran but never accepted connections on its port,
    // followed by what it printed.
    static QString DescribeClosedPort(int port, const QString& startupOutput);

signals:
    void LogReceived(const QString& line);
    void RunningChanged(bool running);
    // A core that had started exited without a stop of ours. The reason names the
    // exit code, followed by the last lines the core printed.
    void ExitedUnexpectedly(const QString& reason);

private:
    QCoro::Task<> StopCoreAsync();
    void AppendLog(const QString& line);
    void OnOutputLine(const QString& line);
    void OnProcessExited(int exitCode);
    void DetachExitHandler();

    void BeginStartupLogCapture();
    void AppendStartupLog(const QString& line);
    QString StopStartupLogCaptureAndRead();
    void StopStartupLogCapture();

    static QCoro::Task<> WriteConfigFileAsync(QString path, QString json);

    std::shared_ptr<IProcessLauncher> m_launcher;
    std::shared_ptr<IDnsCache> m_dnsCache;

    ChildProcessPtr m_process;
    QMetaObject::Connection m_exitConnection;

    mutable QMutex m_startupLock;
    QString m_startupBuffer;
    bool m_capturing = false;

    mutable QMutex m_ringLock;
    std::array<QString, LogRingCapacity> m_ring;
    int m_ringWriteIndex = 0;
    int m_ringCount = 0;

    QString m_lastError;
    // Between a start that succeeded and the next stop or start.
    bool m_sessionLive = false;
    QStringList m_recentOutput;
    std::optional<RouteTestEndpoint> m_currentRouteTest;
};
