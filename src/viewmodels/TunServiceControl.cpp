/*
 * Passes the ITunControl calls straight on to the shared TunService, except that the driver path
 * is answered from the string given at construction, so that string must match the device the
 * service uses.
 */
#include "viewmodels/TunServiceControl.h"

#include "system/TunService.h"

TunServiceControl::TunServiceControl(std::shared_ptr<TunService> service, QString driverPath)
    : m_service(std::move(service))
    , m_driverPath(std::move(driverPath))
{}

QString TunServiceControl::TunDriverPath() const
{
    return m_driverPath;
}

bool TunServiceControl::IsTunDriverAvailable() const
{
    return m_service->IsTunDriverAvailable();
}

void TunServiceControl::CleanupTunRoutes(const QString& serverHost)
{
    m_service->CleanupTunRoutes(serverHost);
}

void TunServiceControl::ResetTunDnsServers()
{
    m_service->ResetTunDnsServers();
}
