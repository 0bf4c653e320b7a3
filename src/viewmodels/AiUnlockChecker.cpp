/*
 * Forwards each AI-service check to one shared AiUnlockCheckService, passing the proxy port and
 * the cancellation token along and returning its status unchanged.
 */
#include "viewmodels/AiUnlockChecker.h"

#include "system/AiUnlockCheckService.h"

AiUnlockChecker::AiUnlockChecker(std::shared_ptr<AiUnlockCheckService> service) : m_service(std::move(service))
{}

QCoro::Task<AiUnlockStatus> AiUnlockChecker::CheckOpenAiAsync(int proxyPort, CancellationToken token)
{
    // The copy lives in the coroutine frame, so the service stays alive through the wait even if
    // this checker is destroyed first.
    auto service = m_service;
    co_return co_await service->CheckOpenAiAsync(proxyPort, token);
}

QCoro::Task<AiUnlockStatus> AiUnlockChecker::CheckClaudeAsync(int proxyPort, CancellationToken token)
{
    auto service = m_service;
    co_return co_await service->CheckClaudeAsync(proxyPort, token);
}

QCoro::Task<AiUnlockStatus> AiUnlockChecker::CheckGeminiAsync(int proxyPort, CancellationToken token)
{
    auto service = m_service;
    co_return co_await service->CheckGeminiAsync(proxyPort, token);
}
