#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class IChildProcess;

// One-shot verdict on a starting core: the first of "printed its start line" and
// "exited" wins, later ones change nothing. Waiters are resumed from the event loop,
// never from inside the call that settled the verdict.
class XrayReadySignal : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Ready = 0,
        Exited = 1,
        TimedOut = 2,
    };

    // Subscribes the readiness rule to the process's output and exit. Call it before
    // the process starts, so no line is missed.
    static std::shared_ptr<XrayReadySignal> Attach(IChildProcess& process);

    // The outcome once set; TimedOut when the time-out passes first (the signal itself
    // stays unset then).
    QCoro::Task<Outcome> WaitAsync(std::chrono::milliseconds timeout);

    // First writer wins; false when an outcome was already set.
    bool TrySet(Outcome outcome);
    std::optional<Outcome> Result() const;

    // A line that contains "core:" and ends with " started" (ordinal, case-sensitive).
    static bool IsReadyLine(const QString& line);
    static QString OutcomeName(Outcome outcome);

signals:
    void Completed(int outcome);

private:
    XrayReadySignal() = default;
    std::atomic<int> m_outcome{-1};
};
