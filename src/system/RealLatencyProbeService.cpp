/*
 * Measures servers through a temporary core and cleans up after it on success, failure and
 * cancellation alike. ProbeAllAsync takes the batch gate and builds a Batch, which the inner
 * coroutines share by reference. ProbeAllCoreAsync gives each testable server a row with its own
 * local port, writes the configuration, starts the core through StartCoreAsync and runs one
 * ProbeOneAsync per row. When the core refuses an outbound, its row is dropped and the cycle
 * repeats. Results leave through Batch::Report, and batch-wide error texts stay in m_lastError.
 */
#include "system/RealLatencyProbeService.h"

#include "config/SpeedtestNode.h"
#include "config/XrayConfigBuilder.h"
#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "platform/IProcessLauncher.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "storage/SettingsService.h"
#include "system/CancellationBridge.h"
#include "system/HttpExchange.h"
#include "system/Loc.h"
#include "system/LoopbackPort.h"
#include "system/SystemLog.h"
#include "system/TcpConnectProbeService.h"
#include "system/TunService.h"
#include "system/XrayReadySignal.h"
#include "system/XrayService.h"
#include "util/TextRules.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <exception>
#include <stdexcept>
#include <vector>

namespace {

// Hands a permit over when the semaphore grants it, or gives up when the token fires
// first; a permit granted after giving up goes straight back.
struct PermitHandOff
{
    // Starts without a permit, so the waiter in AcquireAsync sleeps until settle() releases one.
    AsyncSemaphore arrived{0};
    std::optional<AsyncSemaphore::Releaser> permit;
    bool settled = false;
    bool abandoned = false;

    // Called both by the grant and by the cancellation. The flag lets just the first call release,
    // whichever it is.
    void settle()
    {
        if (!settled) {
            settled = true;
            arrived.release();
        }
    }
};

// Holds the semaphore by reference across the wait, so the semaphore has to outlive this coroutine
// even after the caller has given up.
QCoro::Task<> FetchPermit(AsyncSemaphore& semaphore, std::shared_ptr<PermitHandOff> handOff)
{
    AsyncSemaphore::Releaser permit = co_await semaphore.acquireAsync();
    if (handOff->abandoned)
        co_return; // the permit goes back here
    handOff->permit = std::move(permit);
    handOff->settle();
}

// Waits for a permit in a way the token can interrupt. A token that cannot be cancelled takes the
// plain wait, and a free permit is taken at once, so the hand-off is built only when there is
// something to wait for.
QCoro::Task<AsyncSemaphore::Releaser> AcquireAsync(AsyncSemaphore& semaphore, CancellationToken token)
{
    token.throwIfCancellationRequested();
    if (!token.canBeCanceled())
        co_return co_await semaphore.acquireAsync();
    if (std::optional<AsyncSemaphore::Releaser> now = semaphore.tryAcquire())
        co_return std::move(*now);

    auto handOff = std::make_shared<PermitHandOff>();
    // Runs on by itself; it ends once the semaphore grants its permit.
    FetchPermit(semaphore, handOff);
    {
        QObject scope;
        auto giveUp = [handOff] { handOff->settle(); };
        const CancellationBridge bridge(token, &scope, giveUp);
        co_await handOff->arrived.acquireAsync();
    }
    // The permit decides, not the token: if the grant and the cancellation both came before this
    // line, the caller still gets the permit.
    if (handOff->permit)
        co_return std::move(*handOff->permit);
    // Tells the FetchPermit still queued that nobody will take its permit.
    handOff->abandoned = true;
    throw OperationCanceledError();
}

// Waits for the time, or less when the deadline comes first (false then); a
// cancellation of the token throws.
QCoro::Task<bool> DelayAsync(std::chrono::milliseconds delay, QDeadlineTimer deadline, CancellationToken token)
{
    token.throwIfCancellationRequested();
    // A deadline that never expires gives -1 here, so a negative value counts as enough time. With
    // a delay of 100 ms and 40 ms left, the wait lasts 40 ms and the result is false.
    const qint64 left = deadline.remainingTime();
    const bool fits = left < 0 || left >= delay.count();
    AsyncSemaphore elapsed(0);
    bool fired = false;
    // Shared by the timer and the cancellation; only the first of them releases the semaphore.
    auto fire = [&] {
        if (!fired) {
            fired = true;
            elapsed.release();
        }
    };
    QObject scope;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &scope, fire);
    timer.start(fits ? delay : std::chrono::milliseconds(left));
    const CancellationBridge bridge(token, &scope, fire);
    co_await elapsed.acquireAsync();
    // The wait ends the same way for both causes, so the token is asked again to tell a
    // cancellation from elapsed time.
    token.throwIfCancellationRequested();
    co_return fits;
}

QString Text(const char* key, const QVariant& argument)
{
    return Loc::Format(QString::fromLatin1(key), QVariantList{argument});
}

// An exception_ptr can only be inspected by throwing it again, hence the rethrow into local
// handlers.
QString ErrorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// What one ProbeAllAsync call shares with its coroutines. It lives in that call's frame, so
// nothing that may run after the batch can refer to it.
struct RealLatencyProbeService::Batch
{
    ReportCallback report;
    CancellationToken token;
    // Where reports go: the thread that started the batch.
    QThread* callerThread = nullptr;

    void Report(const std::shared_ptr<ServerEntry>& server, int milliseconds) const
    {
        if (!report)
            return;
        // From another thread the report is queued to the caller thread's event dispatcher. The
        // lambda copies the callback and the server, because the Batch may be gone when it runs. A
        // thread without a dispatcher cannot receive the event, so the callback then runs
        // directly.
        if (callerThread && QThread::currentThread() != callerThread) {
            if (QObject* dispatcher = QAbstractEventDispatcher::instance(callerThread)) {
                QMetaObject::invokeMethod(
                    dispatcher, [report = report, server, milliseconds] { report(server, milliseconds); }, Qt::QueuedConnection);
                return;
            }
        }
        report(server, milliseconds);
    }
};

RealLatencyProbeService::RealLatencyProbeService(SettingsService* settings, TunService* tun, std::shared_ptr<IProcessLauncher> launcher,
                                                 Options options)
    : m_settings(settings)
    , m_tun(tun)
    , m_launcher(std::move(launcher))
    , m_options(std::move(options))
{}

RealLatencyProbeService::RealLatencyProbeService(SettingsService* settings, TunService* tun, std::shared_ptr<IProcessLauncher> launcher)
    : RealLatencyProbeService(settings, tun, std::move(launcher), Options{})
{}

RealLatencyProbeService::~RealLatencyProbeService() = default;

QCoro::Task<> RealLatencyProbeService::ProbeAllAsync(ServerList servers, ServerList allServers, ReportCallback report,
                                                     CancellationToken token)
{
    // Held until this coroutine ends. Batches share one configuration path and m_lastError, so two
    // at once would overwrite each other's.
    AsyncSemaphore::Releaser gate = co_await AcquireAsync(m_batchGate, token);
    Batch batch{std::move(report), token, QThread::currentThread()};
    // The lists are parameters kept in this coroutine's frame, so the references passed here stay
    // valid across every suspension.
    co_await ProbeAllCoreAsync(batch, servers, allServers);
}

// Starts the core on the configuration already written and waits for its ready signal. The
// returned process may have exited in the meantime, so the caller has to check HasExited().
QCoro::Task<ChildProcessPtr> RealLatencyProbeService::StartCoreAsync(Batch& batch, std::shared_ptr<QString> output)
{
    ChildProcessPtr process = m_launcher->Create(XrayService::CreateCoreStartInfo(AppPaths::SpeedtestConfigFile()));
    try {
        // The ready signal and the output handler are connected before StartAsync, so the first
        // lines are not missed.
        const std::shared_ptr<XrayReadySignal> ready = XrayReadySignal::Attach(*process);
        // Only this buffer and the readiness rule see the temporary core's output, never
        // the session core's log.
        QObject::connect(process.get(), &IChildProcess::LineReceived, process.get(), [output](const QString& line, bool) {
            *output += line;
            *output += QLatin1Char('\n');
        });
        const bool started = co_await process->StartAsync();
        if (!started)
            throw std::runtime_error(process->StartError().toStdString());
        co_await ready->WaitAsync(CoreReadyTimeout);
        batch.token.throwIfCancellationRequested();
    } catch (...) {
        // The caller has no pointer to this process until the function returns, so its own cleanup
        // could not stop it; the process is killed here before the error goes on.
        if (!process->HasExited())
            process->KillTree();
        throw;
    }
    co_return process;
}

// Measures one server through its local SOCKS port and reports once, with -1 for a failure. The
// permit is awaited outside the try block, so a cancellation while queuing leaves without a
// report.
QCoro::Task<> RealLatencyProbeService::ProbeOneAsync(Batch& batch, std::shared_ptr<ServerEntry> server, int port, AsyncSemaphore& gate)
{
    AsyncSemaphore::Releaser permit = co_await AcquireAsync(gate, batch.token);
    int best = -1;
    QString failure;
    try {
        QNetworkAccessManager client;
        client.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), quint16(port)));
        QNetworkRequest request(m_options.ConnectivityCheckUrl);
        if (!m_options.ExtraCaCertificates.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(m_options.ExtraCaCertificates);
            request.setSslConfiguration(ssl);
        }
        // One deadline covers both requests and the pause between them. With 7000 ms, a first
        // request of 3000 ms and the pause of 100 ms leave about 3900 ms for the second.
        const QDeadlineTimer deadline(m_options.ServerTimeout);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1 && !co_await DelayAsync(std::chrono::milliseconds(100), deadline, batch.token))
                throw std::runtime_error("timed out");
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                throw std::runtime_error("timed out");
            QElapsedTimer stopwatch;
            stopwatch.start();
            const HttpExchangeResult answer = co_await HttpExchange::SendAsync(
                client, request, "GET", {}, HttpExchange::Limits{std::chrono::milliseconds(left), HttpExchange::NoLimit}, batch.token);
            const int elapsed = TcpConnectProbeService::RoundMilliseconds(stopwatch.nsecsElapsed());
            // Any HTTP answer counts, whatever its status.
            if (!answer.Answered())
                throw std::runtime_error(answer.ErrorText.toStdString());
            // Keeps the shorter time: 240 ms followed by 95 ms gives 95. The value -1 means no
            // time yet.
            if (elapsed >= 0 && (best == -1 || elapsed < best))
                best = elapsed;
        }
    } catch (const OperationCanceledError&) {
        // Only the batch's own token ends the probe without a report. The same exception from
        // another cause counts as this server's failure.
        if (batch.token.isCancellationRequested())
            throw;
        failure = QStringLiteral("canceled");
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A recorded failure also voids a time already taken, so a server that answers the first
    // request but not the second is reported as -1.
    if (!failure.isEmpty()) {
        qCInfo(lcSystem) << "real latency: no answer through port" << port << ":" << failure;
        best = -1;
    }
    batch.Report(server, best);
}

// Runs the batch in phases: choose the rows, start the core, probe, clean up. Errors are kept in
// canceled and failure instead of leaving at once, so that the cleanup, which has to await, runs
// outside the handlers.
QCoro::Task<> RealLatencyProbeService::ProbeAllCoreAsync(Batch& batch, const ServerList& servers, const ServerList& allServers)
{
    // Cleared first, so that the text describes this batch and not the one before.
    m_lastError.clear();
    if (servers.isEmpty())
        co_return;

    const QString exePath = XrayService::CoreExePath();
    if (!QFileInfo::exists(exePath)) {
        m_lastError = Text("Xray_ExeNotFound", exePath);
        qCWarning(lcSystem) << "real latency:" << m_lastError;
        for (const auto& server : servers)
            batch.Report(server, -1);
        co_return;
    }

    // A row's position matters: the core's refusal of an outbound is mapped back to an index in
    // this list.
    QList<SpeedtestNode> rows;
    std::exception_ptr failure;
    qsizetype next = 0;
    try {
        for (; next < servers.size(); ++next) {
            const std::shared_ptr<ServerEntry>& server = servers.at(next);
            std::shared_ptr<ServerEntry> exit;
            std::shared_ptr<ServerEntry> entry;
            // The exit hop is required and the entry hop is optional. Either one being refused as
            // plaintext rules the server out.
            if (!server || !XrayConfigBuilder::TryResolveHops(server, &allServers, exit, entry) || !exit
                || XrayConfigBuilder::IsRefusedAsPlaintext(*exit) || (entry && XrayConfigBuilder::IsRefusedAsPlaintext(*entry))) {
                qCInfo(lcSystem) << "real latency: a server cannot be tested (unresolved chain or refused plaintext hop)";
                // Reported now and given no row, so the later loops over rows do not report it
                // again.
                batch.Report(server, -1);
                continue;
            }
            rows.append(SpeedtestNode{server, LoopbackPort::PickFree(), exit, entry});
        }
    } catch (...) {
        // No port to be had: the servers not yet looked at fail with the batch.
        failure = std::current_exception();
        // The index still points at the server whose port pick threw, as that one got no row. If
        // it fails at index 2 of 5, servers 2, 3 and 4 get placeholder rows with port 0, which
        // serve only for the -1 reports at the end.
        for (; next < servers.size(); ++next)
            rows.append(SpeedtestNode{servers.at(next), 0, nullptr, nullptr});
    }
    // Every server has been reported as untestable, so there is nothing to start or delete.
    if (!failure && rows.isEmpty())
        co_return;

    NullableString outboundInterface;
    const QString configPath = AppPaths::SpeedtestConfigFile();
    ChildProcessPtr process;
    bool canceled = false;
    if (!failure) {
        try {
            if (m_settings) {
                const std::shared_ptr<AppSettings> settings = co_await m_settings->LoadSettingsAsync();
                // Outside TUN mode the interface stays null and the configuration is built without
                // one.
                if (IsTunActive() && m_tun && settings)
                    outboundInterface = m_tun->ResolveOutboundInterface(settings->TunOutboundInterface);
            }
            batch.token.throwIfCancellationRequested();

            auto makeFolder = [folder = QFileInfo(configPath).absolutePath()] { AppPaths::CreatePrivateDirectory(folder); };
            co_await BlockingIo::Run(std::move(makeFolder));
            int restarts = 0;
            // Each pass writes a configuration for the rows left and starts a core on it. The loop
            // ends either with a running process or with process empty, and the probes below
            // depend on that.
            for (;;) {
                batch.token.throwIfCancellationRequested();
                const QString config = XrayConfigBuilder::BuildSpeedtestConfig(rows, outboundInterface);
                co_await AtomicFile::WriteAllTextAsync(configPath, config);
                batch.token.throwIfCancellationRequested();

                const auto output = std::make_shared<QString>();
                process = co_await StartCoreAsync(batch, output);
                if (!process->HasExited())
                    break;

                // The exit can be noticed before the last output has been read, and the diagnosis
                // needs the complete text.
                co_await XrayService::DrainOutputAsync(*process);
                batch.token.throwIfCancellationRequested();
                CoreStartupDiagnosis diagnosis;
                const QString text = XrayService::DescribeStartFailure(TextRules::Trim(*output), process->ExitCode(), &diagnosis);
                // Released only after the exit code has been read. The empty pointer also makes
                // the code below skip the probes.
                process.reset();
                const int index = XrayConfigBuilder::SpeedtestEntryIndex(diagnosis.OutboundTag);
                // The counter goes up only for a valid index, so other start failures use up no
                // restart. If index 1 of three rows is refused, that server gets -1 and the next
                // configuration holds the other two at indexes 0 and 1. The 33rd refusal falls
                // through and fails the remaining rows.
                if (index >= 0 && index < rows.size() && ++restarts <= MaxRestarts) {
                    qCInfo(lcSystem) << "real latency: the core refused outbound" << index << "; starting again without it";
                    batch.Report(rows.at(index).Server, -1);
                    rows.removeAt(index);
                    if (!rows.isEmpty())
                        continue;
                    m_lastError = text;
                    qCWarning(lcSystem) << "real latency: the core refused every server";
                    break;
                }
                m_lastError = text;
                qCWarning(lcSystem) << "real latency: the temporary core did not start";
                // These rows are reported here while failure stays unset, so the block at the end
                // does not report them twice.
                for (const SpeedtestNode& row : rows)
                    batch.Report(row.Server, -1);
                break;
            }

            if (process) {
                // Declared before the tasks, which use it by reference.
                AsyncSemaphore gate(MaxConcurrentProbes);
                std::vector<QCoro::Task<>> probes;
                probes.reserve(size_t(rows.size()));
                // A QCoro task starts running when it is created, so the probes are already under
                // way together; the loop below only collects them.
                for (const SpeedtestNode& row : rows)
                    probes.push_back(ProbeOneAsync(batch, row.Server, row.Port, gate));
                for (QCoro::Task<>& probe : probes) {
                    // A cancelled probe does not end the loop. The others still use batch and
                    // gate, so they have to finish before this scope is left.
                    try {
                        co_await probe;
                    } catch (const OperationCanceledError&) {
                        canceled = true;
                    }
                }
            }
        } catch (const OperationCanceledError&) {
            // Without a cancelled token this is an ordinary batch failure and is reported as one.
            canceled = batch.token.isCancellationRequested();
            if (!canceled)
                failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // Whatever happened: no temporary core and no configuration outlive the batch.
    if (process) {
        // The core is stopped before its configuration is deleted, with a bounded wait for its
        // exit.
        if (!process->HasExited()) {
            process->KillTree();
            co_await process->WaitForExitAsync(XrayService::DrainTimeout);
        }
        process.reset();
    }
    // A batch that failed before the write has no file, and that deserves no warning.
    auto removeConfig = [configPath] {
        if (QFileInfo::exists(configPath) && !QFile::remove(configPath))
            qCWarning(lcSystem) << "real latency: cannot delete the speed-test configuration";
    };
    co_await BlockingIo::Run(std::move(removeConfig));

    // Thrown only after the cleanup, and ahead of the failure block, so a cancelled batch sends no
    // closing reports.
    if (canceled)
        throw OperationCanceledError();
    if (failure) {
        m_lastError = ErrorMessage(failure);
        qCWarning(lcSystem) << "real latency batch failed:" << m_lastError;
        // Servers the core refused earlier have already left the list with their own report.
        for (const SpeedtestNode& row : rows)
            batch.Report(row.Server, -1);
    }
}
