#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

// An HTTP proxy on 127.0.0.1 that understands CONNECT only, for clients that reach
// TLS servers "through the core's HTTP inbound". It tunnels to loopback targets only
// and refuses everything else with 403.
class LocalConnectProxy : public QObject
{
    Q_OBJECT
public:
    explicit LocalConnectProxy(QObject* parent = nullptr);

    bool Listen();
    quint16 Port() const { return m_server.serverPort(); }

    // "host:port" of every CONNECT, in order.
    QList<QByteArray> Targets;

private:
    void Accept();

    QTcpServer m_server;
};
