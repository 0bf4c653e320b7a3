/*
 * Reads HTTP requests from local connections and lets the OnRequest callback decide the raw bytes
 * sent back. Accept() takes each waiting socket and ties its readyRead signal to Serve(), which
 * cuts complete requests out of the stream, records them in Requests and acts on the callback's
 * answer. Bytes of an unfinished request wait in the socket's "pending" property until more
 * arrive.
 */
#include "fakes/ScriptedHttpServer.h"

#include "fakes/TestCertificates.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

QByteArray ScriptedHttpServer::Request::Header(const QByteArray& name) const
{
    // The first match wins; repeated headers stay in the list in the order received.
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// QByteArrayLiteral keeps the full length despite the leading NUL, so this value is neither empty
// nor the start of a real answer.
const QByteArray ScriptedHttpServer::NoAnswer = QByteArrayLiteral("\0no answer");

ScriptedHttpServer::ScriptedHttpServer(bool tls, QObject* parent) : QObject(parent), m_tls(tls)
{
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(TestCertificates::ServerConfiguration());
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    m_server->setMaxPendingConnections(1000);
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &ScriptedHttpServer::Accept);
}

ScriptedHttpServer::~ScriptedHttpServer() = default;

bool ScriptedHttpServer::Listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedHttpServer::Port() const
{
    return m_server->serverPort();
}

QUrl ScriptedHttpServer::BaseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(Port()));
}

// Each line in extraHeaders must end with "\r\n", because the blank line that ends the headers
// follows directly.
QByteArray ScriptedHttpServer::Answer(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"
        + extraHeaders + "\r\n" + body;
}

void ScriptedHttpServer::Accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++Connections;
        // The socket now belongs to this object and no longer to the listener.
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QIODevice::readyRead, this, [this, socket] { Serve(socket); });
        // Data that came before the connect above may raise no further readyRead, so it is served
        // at once.
        if (socket->bytesAvailable() > 0)
            Serve(socket);
    }
}

void ScriptedHttpServer::Serve(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing header gives an empty value, which converts to 0: no body.
        length = request.Header("Content-Length").toLongLong();
        // With headerEnd 40 and length 10, 54 bytes are needed. Until then the whole request stays
        // buffered and its headers are parsed again next time.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.Body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        Requests.append(request);
        const QByteArray answer = OnRequest ? OnRequest(request) : Answer(404);
        if (answer == NoAnswer)
            continue;
        if (answer.isEmpty()) {
            socket->abort();
            return;
        }
        socket->write(answer);
        // The match is exact, including case.
        if (answer.contains("\r\nConnection: close\r\n")) {
            socket->disconnectFromHost();
            return;
        }
    }
    socket->setProperty("pending", buffer);
}
