#pragma once

#include <QFile>
#include <QHostAddress>
#include <QProcess>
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

// Writes the configuration of a local v2ray vless server (one client id,
// loopback only, traffic passed straight on) to path.
inline bool writeVlessServerConfig(const QString& path, int port, const QString& clientId)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral(R"({"inbounds": [{"listen": "127.0.0.1", "port": %1, "protocol": "vless", )"
                                           R"("settings": {"clients": [{"id": "%2"}], "decryption": "none"}}], )"
                                           R"("outbounds": [{"protocol": "freedom"}]})")
                                .arg(port)
                                .arg(clientId)
                                .toUtf8();
    return file.write(text) == text.size();
}

// /usr/bin/v2ray running as that server for as long as this object lives.
class VlessServer
{
public:
    ~VlessServer()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Writes the configuration to configPath and starts the server.
    bool start(const QString& configPath, int port, const QString& clientId)
    {
        if (!writeVlessServerConfig(configPath, port, clientId))
            return false;
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/bin/v2ray"), {QStringLiteral("-config"), configPath});
        return m_process.waitForStarted(5000);
    }

private:
    QProcess m_process;
};

} // namespace TestSupport
