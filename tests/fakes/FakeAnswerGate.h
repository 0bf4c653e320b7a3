#pragma once

#include "util/CancellationToken.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <memory>
#include <optional>

// One pending answer of a scripted double: the test settles it with a value, or the
// caller's token cancels it. Either arrives through the event loop, never inside
// the call that settles it, like a real network answer.
class FakeAnswerGate : public QObject
{
    Q_OBJECT

public:
    bool settledFlag = false;
    bool canceled = false;

    // Settles on a later turn of the event loop (safe from any thread).
    void settleLater(bool cancel)
    {
        QMetaObject::invokeMethod(
            this,
            [this, cancel] {
                if (settledFlag)
                    return;
                settledFlag = true;
                canceled = cancel;
                emit settled();
            },
            Qt::QueuedConnection);
    }

    // Waits until settled; throws OperationCanceledError when the token won. A gate
    // that ignores its token stands for work already past its cancellation point.
    QCoro::Task<void> wait(CancellationToken token, bool ignoreToken = false)
    {
        CancellationToken::Registration registration;
        if (!ignoreToken)
            registration = token.onCanceled([this] { settleLater(true); });
        if (!settledFlag)
            co_await qCoro(this, &FakeAnswerGate::settled);
        if (canceled)
            throw OperationCanceledError();
    }

signals:
    void settled();
};

// The answers of a scripted double's calls, in call order: each call waits on its
// own gate until the test answers it or the caller's token cancels it.
template <typename T>
class FakeAnswers
{
public:
    // Every call has its answer or its cancellation (tests wait for this before they end).
    bool allSettled() const
    {
        for (const auto& gate : m_gates) {
            if (!gate->settledFlag)
                return false;
        }
        return true;
    }

    void answer(int index, T value)
    {
        m_values[index] = std::move(value);
        m_gates[index]->settleLater(false);
    }

    // Opens the next call's gate; returns its index.
    int add(T initial = T{})
    {
        m_gates.append(std::make_shared<FakeAnswerGate>());
        m_values.append(std::move(initial));
        return int(m_values.size()) - 1;
    }

    // Marks a call answered at once with its initial value.
    void settleNow(int index) { m_gates[index]->settledFlag = true; }

    QCoro::Task<T> wait(int index, CancellationToken token, bool ignoreToken)
    {
        const std::shared_ptr<FakeAnswerGate> gate = m_gates[index];
        co_await gate->wait(token, ignoreToken);
        co_return m_values[index];
    }

private:
    QList<std::shared_ptr<FakeAnswerGate>> m_gates;
    QList<T> m_values;
};
