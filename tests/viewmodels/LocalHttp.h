/*
 * Provides two loopback servers for tests that need real HTTP traffic: one that answers from a
 * handler and one that forwards as a proxy. Both listen from construction on a port the system
 * picks and work through socket signals, so a running event loop is needed for anything to happen.
 * A request is collected in a buffer per connection until its header block is complete, recorded
 * in a public list, and then answered or relayed. The end of the exchange is marked by closing the
 * connection.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

// Its own namespace: the fakes hold a different LocalHttpServer, and both end
// up in one test program.
namespace SubscriptionHttp {

// A small HTTP/1.1 server on 127.0.0.1 for the tests: one handler answers every
// request; answers can be slow, stall for ever, or stream a huge or endless body.
// Every connection is closed after its answer.
class LocalHttpServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // lower-case names
    };
    struct Response
    {
        int status = 200;
        QByteArray reason = "OK";
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;        // before anything is sent
        bool stall = false;     // never answer
        // A value above zero, like endless, replaces body, which is then not sent.
        qint64 streamBytes = 0; // a body of this many bytes, sent in chunks (no Content-Length)
        bool endless = false;   // a body that never ends
    };
    std::function<Response(const Request&)> handler = [](const Request&) { return Response(); };
    // In order of arrival; a request is added before the handler runs, so stalled requests are
    // listed too.
    QList<Request> requests;

    LocalHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
        // Port 0 lets the system choose a free port, which port() reads back; tests therefore do
        // not compete for a fixed number.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }
    QList<QByteArray> userAgents() const
    {
        QList<QByteArray> agents;
        for (const Request& r : requests)
            agents << r.headers.value("user-agent");
        return agents;
    }

private:
    void serve(QTcpSocket* socket)
    {
        // Shared with the lambda because the header block may arrive in several reads; it lives as
        // long as the connection to the socket's signal.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // Waits for the blank line that ends the headers. Bytes after it are dropped when the
            // buffer is cleared, so a handler sees no request body.
            if (end < 0 || buffer->isEmpty())
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes below.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Lines without a name before the colon are skipped. A repeated header keeps its
                // last value, since insert() replaces the earlier one.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            buffer->clear();
            requests.append(request);
            const Response response = handler(request);
            // The socket stays open without a byte sent, so it is up to the client to give up.
            if (response.stall)
                return;
            QPointer<QTcpSocket> guard(socket);
            // With the socket as context the timer's call is dropped if the client leaves during
            // the delay. The response is copied because the local one is gone by then.
            QTimer::singleShot(response.delayMs, socket, [guard, response]() {
                if (guard)
                    answer(guard, response);
            });
        });
    }

    static void answer(QTcpSocket* socket, const Response& response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        const bool streamed = response.streamBytes > 0 || response.endless;
        // A streamed body has no announced length; the client learns its end from the close of the
        // connection.
        if (!streamed)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (!streamed) {
            socket->write(response.body);
            // Pending bytes are still written before the connection closes, so the body is not cut
            // off.
            socket->disconnectFromHost();
            return;
        }
        // On the heap because pump is copied into the signal connection, and both copies must
        // count down the same number.
        auto left = std::make_shared<qint64>(response.streamBytes);
        const bool endless = response.endless;
        auto pump = [socket, left, endless]() {
            static const QByteArray chunk(64 * 1024, 'A');
            // Stops queuing at 512 KiB of unsent data, which keeps an endless body from filling
            // memory. For a streamBytes of 100000 the loop writes 65536 bytes and then 34464.
            while (socket->bytesToWrite() < 512 * 1024 && (endless || *left > 0)) {
                const qint64 n = endless ? chunk.size() : std::min<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), n);
                *left -= n;
            }
            // Closing waits until the socket's own queue is empty; later bytesWritten signals
            // bring the pump back here.
            if (!endless && *left <= 0 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    QTcpServer m_server;
};

// A small forwarding HTTP proxy on 127.0.0.1 that records the targets it was asked
// for (absolute URLs) and relays each request to its origin.
class LocalHttpProxy
{
public:
    QList<QByteArray> targets;

    LocalHttpProxy()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* client = m_server.nextPendingConnection())
                serve(client);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

private:
    void serve(QTcpSocket* client)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer]() {
            buffer->append(client->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Includes the four bytes of the blank line, so the forwarded head is still properly
            // ended.
            QByteArray head = buffer->left(end + 4);
            buffer->clear();
            const qsizetype lineEnd = head.indexOf("\r\n");
            const QList<QByteArray> first = head.left(lineEnd).split(' ');
            targets << first.value(1);
            const QUrl target(QString::fromLatin1(first.value(1)));
            QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
            if (path.isEmpty())
                path = "/";
            if (target.hasQuery())
                path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
            // The rest of the head starts at the line break after the request line, so no break
            // has to be added.
            QByteArray forwarded = first.value(0) + ' ' + path + ' ' + first.value(2) + head.mid(lineEnd);
            // Makes the origin close after its answer; that close is what ends the client's
            // connection below. The match is exact, including case.
            forwarded.replace("Proxy-Connection: keep-alive", "Connection: close");
            // As a child of the client socket the origin socket is deleted along with it.
            auto* origin = new QTcpSocket(client);
            QObject::connect(origin, &QTcpSocket::connected, origin, [origin, forwarded]() { origin->write(forwarded); });
            QObject::connect(origin, &QTcpSocket::readyRead, client, [origin, client]() { client->write(origin->readAll()); });
            QObject::connect(origin, &QTcpSocket::disconnected, client, [client]() { client->disconnectFromHost(); });
            QObject::connect(origin, &QTcpSocket::errorOccurred, client, [client]() { client->disconnectFromHost(); });
            // The host in the URL is ignored: the connection goes to loopback at the URL's port,
            // or 80 if it names none. Made-up host names thus work without name resolution.
            origin->connectToHost(QHostAddress::LocalHost, quint16(target.port(80)));
        });
    }

    QTcpServer m_server;
};

} // namespace SubscriptionHttp

using SubscriptionHttp::LocalHttpProxy;
using SubscriptionHttp::LocalHttpServer;
