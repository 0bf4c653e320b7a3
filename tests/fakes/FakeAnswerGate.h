#pragma once

#include "util/CancellationToken.h"

#include <QCoroSignal>
#include <QCoroTask>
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
