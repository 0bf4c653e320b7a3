#pragma once

#include "viewmodels/ISystemProxy.h"

#include <QStringList>

#include <optional>

// Records the proxy setting the way the desktop would hold it.
class FakeSystemProxy : public ISystemProxy
{
public:
    std::optional<QString> current; // "host:port" while set
    QStringList events;             // "set host:port", "clear"

    void SetProxy(const QString& host, int port) override
    {
        current = host + QLatin1Char(':') + QString::number(port);
        events << QStringLiteral("set ") + *current;
    }

    void ClearProxy() override
    {
        current.reset();
        events << QStringLiteral("clear");
    }
};
