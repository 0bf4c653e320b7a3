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
