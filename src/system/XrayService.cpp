/*
 * Keeps at most one core process and turns its output and exit into a start verdict, log lines and
 * signals. StartAsync stops a running core, writes the configuration, connects the handlers, opens
 * the startup capture and only then launches; readiness and the local port decide the result.
 * OnOutputLine feeds the startup buffer, the log ring and the short list quoted after an
 * unexpected exit. m_sessionLive tells an exit during a session from one during a start, and
 * deliberate stops cut the exit handler before they kill. The two buffers have a mutex each; the
 * other state has none.
 */
#include "system/XrayService.h"

#include "platform/IDnsCache.h"
#include "platform/IProcessLauncher.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "system/CorePortCheck.h"
#include "system/Loc.h"
#include "system/SystemLog.h"
#include "system/XrayReadySignal.h"
#include "util/TextRules.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

QString Text(const char* key)
{
    return Loc::GetString(QString::fromLatin1(key));
}

QString Text(const char* key, const QVariant& argument)
{
    return Loc::Format(QString::fromLatin1(key), QVariantList{argument});
}

} // namespace

XrayService::XrayService(std::shared_ptr<IProcessLauncher> launcher, std::shared_ptr<IDnsCache> dnsCache, QObject* parent)
    : QObject(parent)
    , m_launcher(std::move(launcher))
    , m_dnsCache(std::move(dnsCache))
{
    // Later code dereferences both pointers without testing them again.
    Q_ASSERT(m_launcher && m_dnsCache);
}

XrayService::~XrayService()
{
    // A core must not outlive its runner; the process object kills its group itself
    // when it is destroyed while the child still runs.
    DetachExitHandler();
    if (m_process) {
        // Disconnected first, so nothing the process emits while it is being destroyed reaches a
        // half-destroyed service.
        m_process->disconnect(this);
        // Destroyed here rather than later: no event loop may run after the runner.
        delete m_process.release();
    }
}

QString XrayService::CoreExePath()
{
    return AppPaths::XrayExecutable();
}

QString XrayService::RulesDir()
{
    return AppPaths::RulesDirectory();
}

bool XrayService::IsRunning() const
{
    // A core that exited on its own stays in m_process, so holding an object is not enough to
    // count as running.
    return m_process && !m_process->HasExited();
}

ProcessStartInfo XrayService::CreateCoreStartInfo(const QString& configPath)
{
    ProcessStartInfo info;
    info.FileName = CoreExePath();
    // One argument per item: a path with blanks or quotes stays one argument.
    info.Arguments = {QStringLiteral("run"), QStringLiteral("-config"), configPath};
    info.WorkingDirectory = QFileInfo(info.FileName).absolutePath();
    // The child inherits the whole environment; the insert below replaces an XRAY_LOCATION_ASSET
    // that was already set, so the core looks for its asset files in RulesDir().
    info.Environment = QProcessEnvironment::systemEnvironment();
    info.Environment.insert(QStringLiteral("XRAY_LOCATION_ASSET"), RulesDir());
    return info;
}

QCoro::Task<> XrayService::DrainOutputAsync(IChildProcess& process)
{
    // A time-out is not reported: the caller goes on with whatever output has arrived by then.
    co_await process.WaitForExitAsync(DrainTimeout);
}

QString XrayService::DescribeStartFailure(const QString& startupOutput, int exitCode, CoreStartupDiagnosis* diagnosis)
{
    const CoreStartupDiagnosis parsed = CoreStartupDiagnosis::Parse(startupOutput);
    if (diagnosis)
        *diagnosis = parsed;
    // With no output there is nothing to quote, so the exit code is the whole message. The
    // diagnosis has been handed out before this return.
    if (startupOutput.isEmpty())
        return Text("Xray_ExitedImmediately", exitCode);
    QString hint;
    // A recognised cause puts a hint and a blank line above the core's own text; None leaves the
    // hint empty and the output is returned unchanged.
    switch (parsed.Kind) {
    case CoreStartupFailureKind::PlaintextProxy:
        hint = Text("Xray_Hint_PlaintextProxy");
        break;
    case CoreStartupFailureKind::UnknownCipher:
        hint = Text("Xray_Hint_UnknownCipher", parsed.Detail.value_or(QString()));
        break;
    case CoreStartupFailureKind::MissingGeoCategory:
        hint = Text("Xray_Hint_MissingGeoCategory", parsed.Detail.value_or(QString()));
        break;
    case CoreStartupFailureKind::None:
        break;
    }
    if (hint.isEmpty())
        return startupOutput;
    return hint + QStringLiteral("\r\n\r\n") + startupOutput;
}

QString XrayService::DescribeClosedPort(int port, const QString& startupOutput)
{
    // The port is passed as ready-made text, so 10808 is not given digit grouping.
    const QString text = Text("Xray_PortNotOpened", QString::number(port));
    if (startupOutput.isEmpty())
        return text;
    return text + QStringLiteral("\r\n\r\n") + startupOutput;
}

// Both strings are taken by value: the coroutine frame then owns them while it is suspended,
// whatever the caller does with its own.
QCoro::Task<> XrayService::WriteConfigFileAsync(QString path, QString json)
{
    // The configuration holds the server's credentials: owner-only in an owner-only
    // folder, like the stored files, and written off the UI thread.
    auto work = [path = std::move(path), bytes = json.toUtf8()] {
        AppPaths::CreatePrivateDirectory(QFileInfo(path).absolutePath());
        AtomicFile::WriteAllBytes(path, bytes);
    };
    co_await BlockingIo::Run(std::move(work));
}

QCoro::Task<bool> XrayService::StartAsync(BuiltXrayConfig config)
{
    // A core that already exited skips this stop; its object is replaced further down.
    if (IsRunning())
        co_await StopCoreAsync();

    // Cleared after the stop, because lines of the old core can still arrive while that stop is
    // awaited.
    m_lastError.clear();
    m_sessionLive = false;
    m_recentOutput.clear();

    const QString exePath = CoreExePath();
    if (!QFileInfo::exists(exePath)) {
        m_lastError = Text("Xray_ExeNotFound", exePath);
        qCWarning(lcSystem) << "No core at" << exePath;
        AppendLog(Text("XrayLog_Error", m_lastError));
        co_return false;
    }

    const QString configPath = AppPaths::XrayConfigFile();
    try {
        co_await WriteConfigFileAsync(configPath, config.Json);

        // A previous core that exited on its own is still held; it is replaced here.
        DetachExitHandler();
        m_process = m_launcher->Create(CreateCoreStartInfo(configPath));
        // Each co_await below lets other code run, and StopForShutdown may release the process
        // meanwhile. The QPointer then turns null, which is why it is tested again after waits.
        QPointer<IChildProcess> process = m_process.get();

        std::shared_ptr<XrayReadySignal> ready = XrayReadySignal::Attach(*process);
        connect(process, &IChildProcess::LineReceived, this, [this](const QString& line, bool) { OnOutputLine(line); });
        // Kept in its own handle so that a stop can cut the exit handler alone while output lines
        // still reach the log.
        m_exitConnection = connect(process, &IChildProcess::Exited, this, [this](int exitCode) { OnProcessExited(exitCode); });

        // Opened before the launch, so the first line the core prints is captured too.
        BeginStartupLogCapture();
        const bool started = co_await process->StartAsync();
        if (!started) {
            // Read before the reset below, which gives up the object that holds the error text.
            const QString reason = process ? process->StartError() : QString();
            // Nothing runs behind a process object whose start failed; forget it at once.
            DetachExitHandler();
            m_process.reset();
            throw std::runtime_error(reason.toStdString());
        }

        AppendLog(Text("XrayLog_Started", exePath));
        AppendLog(Text("XrayLog_Config", configPath));

        // Runs on past the readiness wait, since the port check is given only what remains of
        // ReadyTimeout.
        QElapsedTimer stopwatch;
        stopwatch.start();
        const XrayReadySignal::Outcome outcome = co_await ready->WaitAsync(ReadyTimeout);
        const qint64 elapsed = stopwatch.elapsed();
        AppendLog(QStringLiteral("[Pelagon] core readiness: %1 in %2 ms").arg(XrayReadySignal::OutcomeName(outcome)).arg(elapsed));

        if (!process)
            throw std::runtime_error("the core process was released while it started");

        std::optional<int> closedPort;
        // TimedOut is not a failure by itself: a live core without its start line is still judged
        // by its port, or accepted when no port is configured.
        if (outcome != XrayReadySignal::Outcome::Exited && !process->HasExited() && config.SystemProxyPort) {
            // Without a probe address the port is not judged. A start line after 200 ms leaves
            // 2800 of the 3000 ms for the port; after a time-out the remainder is clamped to 0.
            if (const std::optional<QHostAddress> address = CorePortCheck::ProbeAddress(config.SystemProxyListen)) {
                // Shares the readiness wait's time; a core that said it started has its
                // port open already, so this costs it nothing.
                const auto left = std::max(ReadyTimeout - std::chrono::milliseconds(stopwatch.elapsed()), std::chrono::milliseconds(0));
                const bool accepting
                    = co_await CorePortCheck::WaitAcceptingAsync(*address, quint16(*config.SystemProxyPort), process, left);
                if (!process)
                    throw std::runtime_error("the core process was released while it started");
                // A core that ended meanwhile takes the exit's road.
                if (!accepting && !process->HasExited())
                    closedPort = config.SystemProxyPort;
            }
        }

        if (outcome != XrayReadySignal::Outcome::Exited && !process->HasExited() && !closedPort) {
            StopStartupLogCapture();
            // The route test and the live flag are set before the signal, so a directly connected
            // listener already sees the new session.
            m_currentRouteTest = config.RouteTest;
            m_sessionLive = true;
            emit RunningChanged(true);
            co_return true;
        }

        if (closedPort) {
            // A core that never serves its port must not stay behind a failed start.
            qCWarning(lcSystem) << "The core runs but does not accept connections on its local port";
            // m_sessionLive is still false, so the exit this causes is not announced as
            // unexpected.
            process->KillTree();
        }
        // The core's last lines often carry the reason, so they are awaited before the capture is
        // closed and read. The exit code falls back to -1 when the object was released during this
        // wait.
        co_await DrainOutputAsync(*process);
        const QString output = StopStartupLogCaptureAndRead();
        const int exitCode = process ? process->ExitCode() : -1;
        m_lastError = closedPort ? DescribeClosedPort(*closedPort, output) : DescribeStartFailure(output, exitCode);
        // The core's own lines may name servers; they stay in the core log.
        qCWarning(lcSystem) << "The core did not come up; exit code" << exitCode;
        AppendLog(Text("XrayLog_StartFailed", m_lastError));
        co_return false;
    } catch (const std::exception& error) {
        m_lastError = QString::fromStdString(error.what());
    } catch (...) {
        m_lastError = QStringLiteral("unknown error");
    }
    // Only the two catch blocks lead here. An exception can leave the capture open, so it is
    // closed before the failure is logged.
    qCWarning(lcSystem) << "Cannot start the core:" << m_lastError;
    StopStartupLogCapture();
    AppendLog(Text("XrayLog_Exception", m_lastError));
    co_return false;
}

QCoro::Task<> XrayService::StopCoreAsync()
{
    // Cleared before the early return and before any wait, so an exit from here on cannot count as
    // unexpected.
    m_sessionLive = false;
    if (!m_process)
        co_return;
    // Otherwise the kill would also run OnProcessExited, and RunningChanged(false) would be sent
    // from there as well as from the end of this method.
    DetachExitHandler();
    m_currentRouteTest.reset();
    QPointer<IChildProcess> process = m_process.get();
    try {
        if (!process->HasExited()) {
            process->KillTree();
            co_await process->WaitForExitAsync(std::chrono::milliseconds(-1));
        }
    } catch (const std::exception& e) {
        // A process that is already gone or cannot be killed is released all the same.
        qCWarning(lcSystem) << "Cannot stop the core:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "Cannot stop the core: unknown error";
    }
    // During the wait StopForShutdown may have taken the process; only the object this call began
    // with is released.
    if (process && m_process.get() == process.data()) {
        process->disconnect(this);
        m_process.reset();
    }
    AppendLog(Text("XrayLog_Stopped"));
    emit RunningChanged(false);
}

QCoro::Task<> XrayService::StopAsync()
{
    // Returns early when no core is held, and the flush below still runs. StartAsync calls
    // StopCoreAsync directly, so a restart does not flush.
    co_await StopCoreAsync();
    try {
        co_await m_dnsCache->FlushAsync();
    } catch (const std::exception& e) {
        // Whether the resolver forgot its cache does not change the stop.
        qCInfo(lcSystem) << "Cannot flush the DNS cache:" << e.what();
    } catch (...) {
        qCInfo(lcSystem) << "Cannot flush the DNS cache: unknown error";
    }
}

void XrayService::StopForShutdown()
{
    m_sessionLive = false;
    if (!m_process)
        return;
    DetachExitHandler();
    // Moved out of the member first: IsRunning() is false at once, and a StopCoreAsync that is
    // still suspended finds another pointer and leaves this one alone.
    ChildProcessPtr process = std::move(m_process);
    process->disconnect(this);
    m_currentRouteTest.reset();
    try {
        if (!process->HasExited()) {
            process->KillTree();
            process->WaitForExit(ShutdownWait);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "Cannot stop the core at shut-down:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "Cannot stop the core at shut-down: unknown error";
    }
    process.reset();
    AppendLog(Text("XrayLog_Shutdown"));
    emit RunningChanged(false);
}

void XrayService::DetachExitHandler()
{
    if (m_exitConnection)
        disconnect(m_exitConnection);
    // Emptying the handle makes a second call harmless, which the overlapping start, stop and
    // destructor paths rely on.
    m_exitConnection = {};
}

void XrayService::OnOutputLine(const QString& line)
{
    AppendStartupLog(line);
    AppendLog(line);
    m_recentOutput.append(line);
    // Trimmed after each append, so the sixth line pushes out the first.
    if (m_recentOutput.size() > RecentOutputLines)
        m_recentOutput.removeFirst();
}

void XrayService::OnProcessExited(int exitCode)
{
    m_currentRouteTest.reset();
    AppendLog(Text("XrayLog_ProcessExited"));
    // Reads and clears the flag in one step. It is true only after a successful start, so a core
    // that dies while starting sends RunningChanged(false) but no ExitedUnexpectedly; StartAsync
    // reports that failure.
    const bool unexpected = std::exchange(m_sessionLive, false);
    emit RunningChanged(false);
    if (!unexpected)
        return;
    qCWarning(lcSystem) << "The core exited during the session; exit code" << exitCode;
    QString reason = Text("Xray_ExitedDuringSession", exitCode);
    if (!m_recentOutput.isEmpty())
        reason += QStringLiteral("\n\n") + m_recentOutput.join(QLatin1Char('\n'));
    emit ExitedUnexpectedly(reason);
}

void XrayService::AppendDiagnosticLog(const QString& line)
{
    AppendLog(line);
}

void XrayService::AppendLog(const QString& line)
{
    {
        QMutexLocker guard(&m_ringLock);
        m_ring[m_ringWriteIndex] = line;
        // The index names the next slot to write. The 501st line overwrites slot 0 and leaves the
        // index at 1, while the count stays at 500.
        m_ringWriteIndex = (m_ringWriteIndex + 1) % LogRingCapacity;
        if (m_ringCount < LogRingCapacity)
            ++m_ringCount;
    }
    // Outside the lock, so a listener may read the buffer.
    emit LogReceived(line);
}

QStringList XrayService::GetLogBuffer() const
{
    QMutexLocker guard(&m_ringLock);
    QStringList lines;
    if (m_ringCount == 0)
        return lines;
    lines.reserve(m_ringCount);
    // In a full ring the write index is also the oldest line: with index 1 the order is slots 1 to
    // 499, then slot 0. A ring not yet full starts at slot 0.
    if (m_ringCount == LogRingCapacity) {
        for (int i = m_ringWriteIndex; i < LogRingCapacity; ++i)
            lines.append(m_ring[i]);
        for (int i = 0; i < m_ringWriteIndex; ++i)
            lines.append(m_ring[i]);
    } else {
        for (int i = 0; i < m_ringCount; ++i)
            lines.append(m_ring[i]);
    }
    return lines;
}

void XrayService::ClearLogBuffer()
{
    QMutexLocker guard(&m_ringLock);
    // Resetting the two counters would already empty the ring; clearing the slots also lets go of
    // the text.
    for (QString& slot : m_ring)
        slot.clear();
    m_ringWriteIndex = 0;
    m_ringCount = 0;
}

void XrayService::BeginStartupLogCapture()
{
    QMutexLocker guard(&m_startupLock);
    m_startupBuffer.clear();
    m_capturing = true;
}

void XrayService::AppendStartupLog(const QString& line)
{
    QMutexLocker guard(&m_startupLock);
    // Once the verdict is in, lines go to the ring and the recent list only, so this buffer does
    // not grow during a session.
    if (!m_capturing)
        return;
    m_startupBuffer += line;
    m_startupBuffer += QLatin1Char('\n');
}

QString XrayService::StopStartupLogCaptureAndRead()
{
    QMutexLocker guard(&m_startupLock);
    m_capturing = false;
    // Trimming drops the newline added after the last line. Flag, text and buffer change under one
    // lock, so no line slips in between.
    const QString text = TextRules::Trim(m_startupBuffer);
    m_startupBuffer.clear();
    return text;
}

// For paths that do not need the text: a successful start, or one ended by an exception.
void XrayService::StopStartupLogCapture()
{
    QMutexLocker guard(&m_startupLock);
    m_capturing = false;
    m_startupBuffer.clear();
}
