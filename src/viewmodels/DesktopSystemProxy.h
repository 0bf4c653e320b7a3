#pragma once

#include "viewmodels/ISystemProxy.h"

// The session road's view of the real SystemProxyService.
class DesktopSystemProxy : public ISystemProxy
{
public:
    void SetProxy(const QString& host, int port) override;
    void ClearProxy() override;
    QCoro::Task<void> SetProxyAsync(QString host, int port) override;
    QCoro::Task<void> ClearProxyAsync() override;
};
