#include "viewmodels/XraySessionCore.h"

#include "system/XrayService.h"

XraySessionCore::XraySessionCore(std::shared_ptr<XrayService> service) : m_service(std::move(service))
{}

QCoro::Task<bool> XraySessionCore::StartAsync(BuiltXrayConfig config)
{
    auto service = m_service;
    co_return co_await service->StartAsync(std::move(config));
}

QCoro::Task<void> XraySessionCore::StopAsync()
{
    auto service = m_service;
    co_await service->StopAsync();
}

void XraySessionCore::StopForShutdown()
{
    m_service->StopForShutdown();
}

bool XraySessionCore::IsRunning() const
{
    return m_service->IsRunning();
}

QString XraySessionCore::LastError() const
{
    return m_service->LastError();
}
