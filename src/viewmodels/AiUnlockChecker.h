/*
 * Declares the IAiUnlockChecker that answers its checks by handing them to one shared service.
 */
#pragma once

#include "viewmodels/IAiUnlockChecker.h"

#include <memory>

class AiUnlockCheckService;

// The detail pane's view of the real AI-service checks.
class AiUnlockChecker : public IAiUnlockChecker
{
public:
    explicit AiUnlockChecker(std::shared_ptr<AiUnlockCheckService> service);

    QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int proxyPort, CancellationToken token) override;
    QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int proxyPort, CancellationToken token) override;
    QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int proxyPort, CancellationToken token) override;

private:
    // Shared, because a check that is still waiting holds its own reference and may outlast this
    // object.
    std::shared_ptr<AiUnlockCheckService> m_service;
};
