/*
 * Adapts the shared XrayService to ISessionCore by forwarding calls, and keeps at most one handler
 * connected to its exit signal.
 */
#include "viewmodels/XraySessionCore.h"

#include "system/XrayService.h"

XraySessionCore::XraySessionCore(std::shared_ptr<XrayService> service) : m_service(std::move(service))
{}

// The connection's context is the service, which may outlive this object, so it has to be cut here
// by hand.
XraySessionCore::~XraySessionCore()
{
    QObject::disconnect(m_exitConnection);
}

QCoro::Task<bool> XraySessionCore::StartAsync(BuiltXrayConfig config)
{
    // The local copy keeps the service alive until the coroutine ends, even if this object is
    // destroyed during the wait.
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

void XraySessionCore::SetUnexpectedExitHandler(std::function<void(const QString& reason)> handler)
{
    // The old connection goes first, so a new handler replaces the previous one; an empty handler
    // just removes it.
    QObject::disconnect(m_exitConnection);
    m_exitConnection = {};
    if (handler)
        m_exitConnection = QObject::connect(m_service.get(), &XrayService::ExitedUnexpectedly, m_service.get(), std::move(handler));
}
