/*
 * Turns one ICMP echo into a latency result. ProbeAsync creates a sender for each call, ties the
 * token to its Cancel(), awaits the reply and maps its status. Ordinary trouble comes back as a
 * result and is logged, while a cancellation is thrown.
 */
#include "system/PingProbeService.h"

#include "platform/IIcmpEcho.h"
#include "system/SystemLog.h"
#include "system/TcpConnectProbeService.h"
#include "util/TextRules.h"

PingProbeService::PingProbeService(std::shared_ptr<IIcmpEcho> echo) : m_echo(std::move(echo))
{}

QCoro::Task<LatencyProbeResult> PingProbeService::ProbeAsync(QString host, std::chrono::milliseconds timeout, CancellationToken token) const
{
    if (TextRules::IsWhiteSpaceOnly(host)) {
        qCInfo(lcSystem) << "ping probe: no host";
        co_return LatencyProbeResult::Failed();
    }
    token.throwIfCancellationRequested();

    const std::shared_ptr<IIcmpEchoSender> sender = m_echo->CreateSender();
    // The callback keeps the sender alive, so a cancel that is already running when the
    // registration goes never reaches a released sender.
    CancellationToken::Registration registration = token.onCanceled([sender] { sender->Cancel(); });
    const IcmpEchoReply reply = co_await sender->SendAsync(host, timeout);
    registration.reset();

    // Checked before the status, so a token that fired during the echo throws even if the reply
    // says Success.
    if (token.isCancellationRequested())
        throw OperationCanceledError();
    switch (reply.Status) {
    case IcmpEchoStatus::Success:
        co_return LatencyProbeResult::Success(TcpConnectProbeService::RoundMilliseconds(std::chrono::nanoseconds(reply.RoundTrip).count()));
    case IcmpEchoStatus::TimedOut:
        qCInfo(lcSystem) << "ping probe timed out:" << reply.Error;
        co_return LatencyProbeResult::TimedOut();
    // With the token not cancelled, a Canceled reply is just another failed measurement.
    case IcmpEchoStatus::Failed:
    case IcmpEchoStatus::Canceled:
        break;
    }
    qCInfo(lcSystem) << "ping probe failed:" << reply.Error;
    co_return LatencyProbeResult::Failed();
}
