#pragma once

#include "FakeAnswerGate.h"
#include "viewmodels/IAiUnlockChecker.h"

#include <QList>
#include <QString>

#include <memory>

// AI checks that answer when the test says so. Every call is recorded with its
// service ("OpenAI", "Claude", "Gemini"), port and token; answer(i, status)
// completes call i, and a cancelled token ends it as cancelled.
class FakeAiUnlockChecker : public IAiUnlockChecker
{
public:
    struct Call
    {
        QString service;
        int port = 0;
        CancellationToken token;
    };

    // Answers even after the token was cancelled.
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
    void answer(int index, AiUnlockStatus status)
    {
        m_results[index] = status;
        m_gates[index]->settleLater(false);
    }

    QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int proxyPort, CancellationToken token) override
    {
        return check(QStringLiteral("OpenAI"), proxyPort, token);
    }
    QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int proxyPort, CancellationToken token) override
    {
        return check(QStringLiteral("Claude"), proxyPort, token);
    }
    QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int proxyPort, CancellationToken token) override
    {
        return check(QStringLiteral("Gemini"), proxyPort, token);
    }

private:
    QCoro::Task<AiUnlockStatus> check(QString service, int port, CancellationToken token)
    {
        const int index = int(m_calls.size());
        m_calls.append(Call{service, port, token});
        auto gate = std::make_shared<FakeAnswerGate>();
        m_gates.append(gate);
        m_results.append(AiUnlockStatus::Unknown);
        co_await gate->wait(token, ignoreCancellation);
        co_return m_results[index];
    }

    QList<Call> m_calls;
    QList<std::shared_ptr<FakeAnswerGate>> m_gates;
    QList<AiUnlockStatus> m_results;
};
