/*
 * Tests whether a port is served by making short TCP connections, one after another, until one
 * succeeds, the process ends or the budget runs out. The waits are coroutine suspensions, so the
 * event loop keeps running meanwhile.
 */
#include "system/CorePortCheck.h"

#include "platform/IChildProcess.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <algorithm>

namespace {

// A QPointer turns null when its object is destroyed, so a deleted process counts as ended.
bool HasEnded(const QPointer<IChildProcess>& process)
{
    return !process || process->HasExited();
}

// A refused connection ends the knock at once rather than at its time-out.
QCoro::Task<bool> KnockAsync(const QHostAddress& address, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    // The machine's proxy settings never apply to the core's own port.
    socket.setProxy(QNetworkProxy::NoProxy);
    const QDeadlineTimer deadline(timeout);
    socket.connectToHost(address, port);
    // One connect passes through several states, so each wait gets only the time still left; a
    // fresh time-out per change would stretch the limit.
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() <= 0)
            break;
        if (!co_await qCoro(&socket, &QAbstractSocket::stateChanged, left))
            break;
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    co_return connected;
}

} // namespace

std::optional<QHostAddress> CorePortCheck::ProbeAddress(const QString& listen)
{
    if (listen.isEmpty() || listen == QStringLiteral("localhost"))
        return QHostAddress(QHostAddress::LocalHost);
    const QHostAddress address(listen);
    if (address.isNull())
        return std::nullopt;
    if (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6))
        return QHostAddress(QHostAddress::LocalHost);
    return address;
}

// Parameters are taken by value because they must survive the suspensions; KnockAsync can borrow
// the address since it is awaited within the same expression.
QCoro::Task<bool> CorePortCheck::WaitAcceptingAsync(QHostAddress address, quint16 port, QPointer<IChildProcess> process,
                                                    std::chrono::milliseconds budget)
{
    const QDeadlineTimer deadline(budget);
    for (;;) {
        if (HasEnded(process))
            co_return false;
        const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        // With 30 ms left the knock still gets 200 ms, with 3 s left it gets 500 ms. A connection
        // counts only while the process lives, as another program could be answering on the port.
        if (co_await KnockAsync(address, port, std::clamp(left, MinimumAttempt, MaximumAttempt)))
            co_return !HasEnded(process);
        if (deadline.remainingTime() <= RetryInterval.count())
            co_return false;
        co_await QCoro::sleepFor(RetryInterval);
    }
}
