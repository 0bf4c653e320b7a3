/*
 * Accepts clients, collects each one's request head, and then either refuses it or joins it to a
 * second socket that leads to the target. The state of a connection lives in properties of its
 * client socket: "head" while the request is incomplete, "tunnel" once it is accepted. Everything
 * runs through signals on the event loop.
 */
#include "fakes/LocalConnectProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

LocalConnectProxy::LocalConnectProxy(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &LocalConnectProxy::Accept);
}

bool LocalConnectProxy::Listen()
{
    // Port 0 lets the system choose a free port; Port() tells which.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void LocalConnectProxy::Accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QIODevice::readyRead, client, [this, client] {
            // From here on the handler added after the upstream connects does the forwarding;
            // reading here would take its bytes.
            if (client->property("tunnel").isValid())
                return;
            QByteArray head = client->property("head").toByteArray() + client->readAll();
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                // The head may arrive in pieces; they are kept until the blank line is there.
                client->setProperty("head", head);
                return;
            }
            const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
            const QByteArray target = first.value(1);
            Targets.append(target);
            const qsizetype colon = target.lastIndexOf(':');
            // For "[::1]:443" the last colon is at 5, and without brackets "::1" remains. Host
            // names aren't resolved, so "localhost" is refused.
            QHostAddress host(QString::fromLatin1(target.left(colon).replace("[", "").replace("]", "")));
            if (first.value(0) != "CONNECT" || colon < 0 || !host.isLoopback()) {
                client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            client->setProperty("tunnel", true);
            // Bytes sent right behind the head belong to the tunnel and must reach the target
            // first.
            const QByteArray rest = head.mid(end + 4);
            auto* upstream = new QTcpSocket(client);
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    upstream->write(rest);
                connect(client, &QIODevice::readyRead, upstream, [client, upstream] { upstream->write(client->readAll()); });
                // Data that came in while connecting has already had its signal, so without this
                // it would wait for the next one.
                if (client->bytesAvailable() > 0)
                    upstream->write(client->readAll());
            });
            connect(upstream, &QIODevice::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            connect(upstream, &QAbstractSocket::errorOccurred, client, [client, upstream] {
                if (upstream->state() != QAbstractSocket::ConnectedState) {
                    client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    client->disconnectFromHost();
                }
            });
            upstream->connectToHost(host, quint16(target.mid(colon + 1).toUInt()));
        });
    }
}
