#pragma once

#include "FakeAnswerGate.h"
#include "viewmodels/IAiUnlockChecker.h"

#include <QList>
#include <QString>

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
    bool allSettled() const { return m_answers.allSettled(); }
    void answer(int index, AiUnlockStatus status) { m_answers.answer(index, status); }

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
        m_calls.append(Call{service, port, token});
        return m_answers.wait(m_answers.add(AiUnlockStatus::Unknown), token, ignoreCancellation);
    }

    QList<Call> m_calls;
    FakeAnswers<AiUnlockStatus> m_answers;
};
