/*
 * Forwards each call to the matching static function of SystemProxyService and keeps no state, so
 * code holding an ISystemProxy needs no knowledge of that service.
 */
#include "viewmodels/DesktopSystemProxy.h"

#include "system/SystemProxyService.h"

void DesktopSystemProxy::SetProxy(const QString& host, int port)
{
    SystemProxyService::SetProxy(host, port);
}

void DesktopSystemProxy::ClearProxy()
{
    SystemProxyService::ClearProxy();
}

QCoro::Task<void> DesktopSystemProxy::SetProxyAsync(QString host, int port)
{
    return SystemProxyService::SetProxyAsync(std::move(host), port);
}

QCoro::Task<void> DesktopSystemProxy::ClearProxyAsync()
{
    return SystemProxyService::ClearProxyAsync();
}
