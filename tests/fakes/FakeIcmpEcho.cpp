/*
 * Simulates an echo: SendAsync copies the prepared reply, then sleeps on a semaphore that a timer
 * or Cancel() opens through Settle(). Cancellation replaces the reply if its flag is set by the
 * time the echo wakes. Senders keep a plain pointer to the FakeIcmpEcho that made them, so it must
 * outlive them.
 */
#include "fakes/FakeIcmpEcho.h"

#include "util/AsyncSemaphore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

class FakeSender : public IIcmpEchoSender
{
public:
    explicit FakeSender(FakeIcmpEcho* owner) : m_owner(owner) {}

    QCoro::Task<IcmpEchoReply> SendAsync(QString host, std::chrono::milliseconds timeout) override
    {
        m_owner->Hosts.append(host);
        m_owner->Timeouts.append(timeout);
        IcmpEchoReply reply = m_owner->Reply;
        if (m_owner->Hang) {
            reply = IcmpEchoReply{IcmpEchoStatus::TimedOut, {}, QStringLiteral("no reply")};
        }
        // The timeout matters only under Hang: a 50 ms Delay with a 20 ms timeout still replies
        // after 50 ms.
        const std::chrono::milliseconds wait = m_owner->Hang ? timeout : m_owner->Delay;
        if (m_canceled)
            co_return IcmpEchoReply{IcmpEchoStatus::Canceled, {}, {}};
        QTimer timer;
        timer.setSingleShot(true);
        QObject scope;
        QObject::connect(&timer, &QTimer::timeout, &scope, [this] { Settle(); });
        m_cancelContext = &scope;
        timer.start(wait);
        co_await m_done.acquireAsync();
        m_cancelContext = nullptr;
        if (m_canceled)
            co_return IcmpEchoReply{IcmpEchoStatus::Canceled, {}, {}};
        co_return reply;
    }

    void Cancel() override
    {
        ++m_owner->Cancels;
        // Set before the context is read, so a cancel that finds no context yet is still noticed
        // when the timer wakes the echo.
        m_canceled = true;
        // Tests cancel from the thread the echo runs on or from another one; either
        // way the echo ends through its own event loop.
        if (QObject* context = m_cancelContext.load())
            QMetaObject::invokeMethod(
                context, [this] { Settle(); }, Qt::QueuedConnection);
    }

private:
    void Settle()
    {
        // Timer and cancel can both arrive, but the one waiter needs a single release.
        if (!m_settled) {
            m_settled = true;
            m_done.release();
        }
    }

    FakeIcmpEcho* m_owner;
    AsyncSemaphore m_done{0};
    bool m_settled = false;
    std::atomic<bool> m_canceled{false};
    std::atomic<QObject*> m_cancelContext{nullptr};
};

} // namespace

std::shared_ptr<IIcmpEchoSender> FakeIcmpEcho::CreateSender()
{
    return std::make_shared<FakeSender>(this);
}
