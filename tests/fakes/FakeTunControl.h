/*
 * Logs the route and DNS clean-ups as text in one shared list, without touching the system. A test
 * sets the two switches before the work starts, since it writes them without the lock, and reads
 * the log through events().
 */
#pragma once

#include "viewmodels/ITunControl.h"

#include <QMutex>
#include <QStringList>

#include <stdexcept>

// TUN helper double; the clean-ups may run on the thread pool, so they are locked.
class FakeTunControl : public ITunControl
{
public:
    bool driverAvailable = true;
    bool cleanupThrows = false;

    QString TunDriverPath() const override { return QStringLiteral("/dev/net/tun"); }
    bool IsTunDriverAvailable() const override { return driverAvailable; }

    void CleanupTunRoutes(const QString& serverHost) override
    {
        QMutexLocker lock(&m_lock);
        // Logged before the throw, so a failing clean-up still shows up; unwinding releases the
        // lock.
        m_events << QStringLiteral("cleanup ") + serverHost;
        if (cleanupThrows)
            throw std::runtime_error("route clean-up failed");
    }

    void ResetTunDnsServers() override
    {
        QMutexLocker lock(&m_lock);
        m_events << QStringLiteral("reset-dns");
    }

    QStringList events() const
    {
        QMutexLocker lock(&m_lock);
        return m_events;
    }

private:
    mutable QMutex m_lock;
    QStringList m_events;
};
