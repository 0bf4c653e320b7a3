#pragma once

#include "FakeAnswerGate.h"
#include "viewmodels/ILatencyProber.h"

#include <QList>

#include <memory>

// A latency probe that answers when the test says so. Every call is recorded; the
// test completes call i with answer(i, result), and a cancelled token ends the call
// as cancelled (unless ignoreCancellation). With `immediate` set, calls answer with it at once instead.
class FakeLatencyProber : public ILatencyProber
{
public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    struct Call
    {
        ServerPtr server;
        QList<ServerPtr> allServers;
        std::chrono::milliseconds timeLimit{0};
        CancellationToken token;
    };

    std::optional<Result> immediate;
    // Answers even after the token was cancelled (the probe was past its cancellation point).
    bool ignoreCancellation = false;

    const QList<Call>& calls() const { return m_calls; }
    bool allSettled() const { return m_answers.allSettled(); }
    void answer(int index, Result result) { m_answers.answer(index, result); }
    static Result success(int milliseconds) { return Result{Status::Success, milliseconds}; }

    QCoro::Task<Result> ProbeAsync(ServerPtr server, QList<ServerPtr> allServers, std::chrono::milliseconds timeLimit,
                                   CancellationToken token) override
    {
        m_calls.append(Call{server, allServers, timeLimit, token});
        const int index = m_answers.add();
        if (immediate) {
            m_answers.settleNow(index);
            co_return *immediate;
        }
        co_return co_await m_answers.wait(index, token, ignoreCancellation);
    }

private:
    QList<Call> m_calls;
    FakeAnswers<Result> m_answers;
};
