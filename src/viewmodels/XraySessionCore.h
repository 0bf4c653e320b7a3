#pragma once

#include "viewmodels/ISessionCore.h"

#include <memory>

class XrayService;

// The session road's view of the real core runner.
class XraySessionCore : public ISessionCore
{
public:
    explicit XraySessionCore(std::shared_ptr<XrayService> service);

    QCoro::Task<bool> StartAsync(BuiltXrayConfig config) override;
    QCoro::Task<void> StopAsync() override;
    void StopForShutdown() override;
    bool IsRunning() const override;
    QString LastError() const override;

private:
    std::shared_ptr<XrayService> m_service;
};
