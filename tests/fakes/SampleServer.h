#pragma once

#include "models/ServerEntry.h"

#include <QString>

#include <memory>

// The server a test connects to when any one will do: a vless server named
// "Tokyo" at 198.51.100.7:443, an address kept for documentation that nothing
// answers on. A test that needs another name, host or protocol sets it on the
// copy it gets.
class SampleServer
{
public:
    static QString Uuid() { return QStringLiteral("0b7d3f7c-5c39-4b2f-9c54-0f3a2d6e7b11"); }

    static std::shared_ptr<ServerEntry> Make()
    {
        auto server = std::make_shared<ServerEntry>();
        server->SetName(QStringLiteral("Tokyo"));
        server->SetProtocol(QStringLiteral("vless"));
        server->SetHost(QStringLiteral("198.51.100.7"));
        server->SetPort(443);
        server->SetUuid(Uuid());
        return server;
    }
};
