#pragma once

#include "platform/IChildProcess.h"
#include "util/AsyncSemaphore.h"
#include "util/CancellationToken.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class IProcessLauncher;
class QThread;
class ServerEntry;
class SettingsService;
class TunService;
struct SpeedtestNode;

// Measures many servers the way a user feels them: through a second, temporary core
// with one local SOCKS inbound per server, two HTTPS requests to a connectivity-check
// endpoint through each, the shorter time counting. One batch at a time, at most 32
// servers at once; a server whose outbound the core refuses at start-up is dropped and
// the core started again without it (at most 32 times a batch).
//
// The speed-test configuration holds the servers' credentials: it is written
// owner-only and deleted after every batch, failed ones included.
class RealLatencyProbeService
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;
    // (server, milliseconds or -1 when the server was not measured)
    using ReportCallback = std::function<void(const std::shared_ptr<ServerEntry>&, int)>;

    static constexpr std::chrono::milliseconds PerServerTimeout{7000};
    static constexpr std::chrono::milliseconds CoreReadyTimeout{2000};
    static constexpr int MaxConcurrentProbes = 32;
    static constexpr int MaxRestarts = 32;

    struct Options
    {
        // Any endpoint that answers this path over HTTPS with an empty 204 serves.
        QUrl ConnectivityCheckUrl{QStringLiteral("https://www.gstatic.com/generate_204")};
        // Added to the system's certificate authorities (tests trust their own).
        QList<QSslCertificate> ExtraCaCertificates;
        std::chrono::milliseconds ServerTimeout = PerServerTimeout;
    };

    // The settings store gives the TUN outbound interface and the TUN service resolves
    // it; without them the temporary core is never pinned to an interface.
    RealLatencyProbeService(SettingsService* settings, TunService* tun, std::shared_ptr<IProcessLauncher> launcher, Options options);
    RealLatencyProbeService(SettingsService* settings, TunService* tun, std::shared_ptr<IProcessLauncher> launcher);
    ~RealLatencyProbeService();

    // Whether a session runs in TUN mode; false until set.
    void SetIsTunActive(std::function<bool()> predicate) { m_isTunActive = std::move(predicate); }
    bool IsTunActive() const { return m_isTunActive && m_isTunActive(); }

    // Reports every server once (unless cancelled), on the thread that started the
    // batch. A cancellation of the token throws OperationCanceledError once the
    // temporary core is gone and the configuration deleted; no further reports then.
    QCoro::Task<> ProbeAllAsync(ServerList servers, ServerList allServers, ReportCallback report, CancellationToken token = {});

    // "" when the last batch had no batch-wide failure, else its failure text.
    QString LastError() const { return m_lastError; }

private:
    struct Batch;

    QCoro::Task<> ProbeAllCoreAsync(Batch& batch, const ServerList& servers, const ServerList& allServers);
    QCoro::Task<ChildProcessPtr> StartCoreAsync(Batch& batch, std::shared_ptr<QString> output);
    QCoro::Task<> ProbeOneAsync(Batch& batch, std::shared_ptr<ServerEntry> server, int port, AsyncSemaphore& gate);

    SettingsService* m_settings;
    TunService* m_tun;
    std::shared_ptr<IProcessLauncher> m_launcher;
    Options m_options;
    std::function<bool()> m_isTunActive;
    AsyncSemaphore m_batchGate{1};
    QString m_lastError;
};
