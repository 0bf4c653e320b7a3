#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace TestSupport {

// What the local HTTP server answers every request with.
inline const QByteArray ServedBody = "served through the session";

// A plain HTTP server on loopback: one fixed body per request, then closes.
// Traffic sent through a proxy session ends here.
class BodyServer : public QTcpServer
{
public:
    BodyServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(ServedBody.size())
                                  + "\r\n\r\n" + ServedBody);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

// Whether something accepts connections on the loopback port.
inline bool accepts(int port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    return probe.waitForConnected(200);
}

} // namespace TestSupport
