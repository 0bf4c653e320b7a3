/*
 * Declares the ISessionCore implementation that shares ownership of an XrayService and owns one
 * signal connection to it.
 */
#pragma once

#include "viewmodels/ISessionCore.h"

#include <QMetaObject>

#include <memory>

class XrayService;

// The session road's view of the real core runner.
class XraySessionCore : public ISessionCore
{
public:
    explicit XraySessionCore(std::shared_ptr<XrayService> service);
    ~XraySessionCore() override;
    // Not copyable: two objects holding the same connection would let the destruction of one
    // silence the other's handler.
    XraySessionCore(const XraySessionCore&) = delete;
    XraySessionCore& operator=(const XraySessionCore&) = delete;

    QCoro::Task<bool> StartAsync(BuiltXrayConfig config) override;
    QCoro::Task<void> StopAsync() override;
    void StopForShutdown() override;
    bool IsRunning() const override;
    QString LastError() const override;
    void SetUnexpectedExitHandler(std::function<void(const QString& reason)> handler) override;

private:
    std::shared_ptr<XrayService> m_service;
    // Empty until a handler is set; replaced by each later one.
    QMetaObject::Connection m_exitConnection;
};
