#pragma once

#include "system/AiUnlockStatus.h"
#include "util/CancellationToken.h"

#include <QCoroTask>

// Asks whether three AI services can be used through the running session's local
// proxy. A request that fails ends as a status; cancellation through the token
// ends the task as cancelled (OperationCanceledError).
class IAiUnlockChecker
{
public:
    virtual ~IAiUnlockChecker() = default;
    virtual QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int proxyPort, CancellationToken token) = 0;
    virtual QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int proxyPort, CancellationToken token) = 0;
    virtual QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int proxyPort, CancellationToken token) = 0;
};
