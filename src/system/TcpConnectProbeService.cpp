/*
 * Times one TCP connection in a coroutine. A connection, a socket error, the time limit and a
 * cancellation race each other; whichever calls finish first fixes the outcome and releases the
 * semaphore that the coroutine waits on. The coroutine then silences and aborts the socket, and
 * turns the outcome into a result. All state lives in the coroutine's own locals, so probes share
 * nothing.
 */
#include "system/TcpConnectProbeService.h"

#include "system/CancellationBridge.h"
#include "system/SystemLog.h"
#include "util/AsyncSemaphore.h"
#include "util/NumberFormat.h"
#include "util/TextRules.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

int TcpConnectProbeService::RoundMilliseconds(qint64 nanoseconds)
{
    // A tie goes to the even number: 2500000 ns is 2.5 and gives 2, while 3500000 ns is 3.5 and
    // gives 4.
    const double rounded = NumberFormat::RoundHalfToEven(double(nanoseconds) / 1e6);
    // The bound is tested as a double because casting an out-of-range double to int is undefined.
    if (rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= 0)
        return 0;
    return int(rounded);
}

QCoro::Task<LatencyProbeResult> TcpConnectProbeService::ProbeAsync(QString host, int port, std::chrono::milliseconds timeout,
                                                                   CancellationToken token) const
{
    // Unusable input ends here as Failed, even when the token is already cancelled.
    if (TextRules::IsWhiteSpaceOnly(host) || port < 1 || port > 65535) {
        qCInfo(lcSystem) << "connect probe: no usable host and port";
        co_return LatencyProbeResult::Failed();
    }
    token.throwIfCancellationRequested();

    enum class End
    {
        None,
        Connected,
        Error,
        TimedOut,
        Canceled
    };
    End outcome = End::None;
    AsyncSemaphore done(0);
    auto finish = [&](End how) {
        // Later events must neither overwrite the outcome nor release the semaphore a second time.
        if (outcome == End::None) {
            outcome = how;
            done.release();
        }
    };

    QTcpSocket socket;
    // The machine's proxy settings never apply to a measurement.
    socket.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer stopwatch;
    qint64 elapsed = 0;
    QString error;
    QTimer limit;
    limit.setSingleShot(true);

    // Declared after the values the handlers capture, so it is destroyed before them and its
    // connections go first.
    QObject scope;
    QObject::connect(&socket, &QAbstractSocket::connected, &scope, [&] {
        elapsed = stopwatch.nsecsElapsed();
        finish(End::Connected);
    });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &scope, [&] {
        error = socket.errorString();
        finish(End::Error);
    });
    QObject::connect(&limit, &QTimer::timeout, &scope, [&] { finish(End::TimedOut); });
    auto cancel = [&] { finish(End::Canceled); };
    const CancellationBridge bridge(token, &scope, cancel);

    stopwatch.start();
    // A negative limit is treated as zero.
    limit.start(std::max(timeout, std::chrono::milliseconds(0)));
    socket.connectToHost(host, quint16(port));
    co_await done.acquireAsync();
    // Must come before abort, so that nothing the socket emits while closing reaches the handlers.
    QObject::disconnect(&socket, nullptr, &scope, nullptr);
    socket.abort();

    // Asked before the outcome is read: a cancellation wins even over a connection that was made
    // first.
    if (token.isCancellationRequested())
        throw OperationCanceledError();
    switch (outcome) {
    case End::Connected:
        co_return LatencyProbeResult::Success(RoundMilliseconds(elapsed));
    case End::TimedOut:
        qCInfo(lcSystem) << "connect probe timed out after" << timeout.count() << "ms";
        co_return LatencyProbeResult::TimedOut();
    default:
        qCInfo(lcSystem) << "connect probe failed:" << error;
        co_return LatencyProbeResult::Failed();
    }
}
