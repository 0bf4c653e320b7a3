#pragma once

#include "viewmodels/ITunControl.h"

#include <memory>

class TunService;

// The session road's view of the real TunService.
class TunServiceControl : public ITunControl
{
public:
    // driverPath: the TUN device the service was set up with.
    TunServiceControl(std::shared_ptr<TunService> service, QString driverPath = QStringLiteral("/dev/net/tun"));

    QString TunDriverPath() const override;
    bool IsTunDriverAvailable() const override;
    void CleanupTunRoutes(const QString& serverHost) override;
    void ResetTunDnsServers() override;

private:
    std::shared_ptr<TunService> m_service;
    QString m_driverPath;
};
