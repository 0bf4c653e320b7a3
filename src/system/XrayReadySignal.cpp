/*
 * Watches a child process's output and exit and settles on a single outcome, the first to arrive.
 * The handlers connected by Attach call TrySet, which stores the outcome and queues Completed;
 * WaitAsync is woken by that signal and reads the stored value.
 */
#include "system/XrayReadySignal.h"

#include "platform/IChildProcess.h"

#include <QCoroTimer>
#include <QMetaObject>
#include <QTimer>

std::shared_ptr<XrayReadySignal> XrayReadySignal::Attach(IChildProcess& process)
{
    std::shared_ptr<XrayReadySignal> signal(new XrayReadySignal());
    XrayReadySignal* raw = signal.get();
    // The lambda holds a plain pointer, since a shared one would keep the object alive through its
    // own connection. As the context object it also ends the connection when it is destroyed.
    QObject::connect(&process, &IChildProcess::LineReceived, raw, [raw](const QString& line, bool) {
        if (IsReadyLine(line))
            raw->TrySet(Outcome::Ready);
    });
    QObject::connect(&process, &IChildProcess::Exited, raw, [raw](int) { raw->TrySet(Outcome::Exited); });
    return signal;
}

bool XrayReadySignal::IsReadyLine(const QString& line)
{
    // Both parts are required: "core: X started" counts, "X started" does not.
    return line.endsWith(QStringLiteral(" started")) && line.contains(QStringLiteral("core:"));
}

QString XrayReadySignal::OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ready:
        return QStringLiteral("Ready");
    case Outcome::Exited:
        return QStringLiteral("Exited");
    case Outcome::TimedOut:
        return QStringLiteral("TimedOut");
    }
    return QString::number(static_cast<int>(outcome));
}

bool XrayReadySignal::TrySet(Outcome outcome)
{
    // A negative value means undecided, so only the first caller succeeds; an exit after the ready
    // line leaves Ready in place.
    int expected = -1;
    if (!m_outcome.compare_exchange_strong(expected, static_cast<int>(outcome)))
        return false;
    const int value = static_cast<int>(outcome);
    QMetaObject::invokeMethod(
        this, [this, value] { emit Completed(value); }, Qt::QueuedConnection);
    return true;
}

std::optional<XrayReadySignal::Outcome> XrayReadySignal::Result() const
{
    const int value = m_outcome.load();
    if (value < 0)
        return std::nullopt;
    return static_cast<Outcome>(value);
}

QCoro::Task<XrayReadySignal::Outcome> XrayReadySignal::WaitAsync(std::chrono::milliseconds timeout)
{
    // Completed may already have gone out, and then nothing would cut the wait short.
    if (const auto done = Result())
        co_return *done;
    // A precise timer: a coarse one may fire up to 5 % early, and a core must get its
    // full time. A completion cuts the wait short by firing the timer at once.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.setInterval(timeout);
    const QMetaObject::Connection early = connect(this, &XrayReadySignal::Completed, &timer, [&timer](int) { timer.start(0); });
    timer.start();
    co_await qCoro(timer).waitForTimeout();
    disconnect(early);
    // An outcome that arrives right at the deadline still wins. TimedOut is returned but not
    // stored, so a later wait can still find Ready.
    if (const auto done = Result())
        co_return *done;
    co_return Outcome::TimedOut;
}
