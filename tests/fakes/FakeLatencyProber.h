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
    // Every call has its answer or its cancellation (tests wait for this before they end).
    bool allSettled() const
    {
        for (const auto& gate : m_gates) {
            if (!gate->settledFlag)
                return false;
        }
        return true;
    }
    void answer(int index, Result result)
    {
        m_results[index] = result;
        m_gates[index]->settleLater(false);
    }
    static Result success(int milliseconds) { return Result{Status::Success, milliseconds}; }

    QCoro::Task<Result> ProbeAsync(ServerPtr server, QList<ServerPtr> allServers, std::chrono::milliseconds timeLimit,
                                   CancellationToken token) override
    {
        const int index = int(m_calls.size());
        m_calls.append(Call{server, allServers, timeLimit, token});
        auto gate = std::make_shared<FakeAnswerGate>();
        m_gates.append(gate);
        m_results.append(Result{});
        if (immediate) {
            gate->settledFlag = true;
            co_return *immediate;
        }
        co_await gate->wait(token, ignoreCancellation);
        co_return m_results[index];
    }

private:
    QList<Call> m_calls;
    QList<std::shared_ptr<FakeAnswerGate>> m_gates;
    QList<Result> m_results;
};
