/*
 * Answers HTTP requests from a table that maps paths to ready responses. Listen() must come first:
 * it builds the listener and, for TLS, the certificate that ClientSslConfiguration() later hands
 * to clients. From then on the event loop drives the work: a new connection goes to serve(), which
 * gathers bytes up to the end of the headers, notes the request in Requests, looks up its path and
 * writes the answer. The lookup happens per request, so a route can still be added or replaced
 * while the server runs.
 */
#include "fakes/RoutedHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

// A self-signed certificate for 127.0.0.1, made by the openssl tool.
bool makeCertificate(QSslCertificate& certificate, QSslKey& key)
{
    // The folder and both PEM files vanish on return; the certificate and key live on only in the
    // caller's objects.
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("/usr/bin/openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // waitForFinished() is also false when the tool could not be started, so a missing openssl
    // ends here.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl failed:" << openssl.readAll();
        return false;
    }
    QFile c(certPath);
    QFile k(keyPath);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(c.readAll(), QSsl::Pem);
    // The algorithm has to match "-newkey ec" above, or the key comes out null.
    key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    return !certificate.isNull() && !key.isNull();
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

RoutedHttpServer::RoutedHttpServer(bool tls, QObject* parent) : QObject(parent), m_tls(tls)
{}

RoutedHttpServer::~RoutedHttpServer() = default;

bool RoutedHttpServer::Listen()
{
    if (m_tls) {
        if (!makeCertificate(m_certificate, m_key))
            return false;
        auto* server = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(m_certificate);
        config.setPrivateKey(m_key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // A QSslServer queues a socket only after its handshake, so serve() reads decrypted bytes in
    // both modes.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // BaseUrl() reads it back.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

// Needs an earlier Listen(), since m_server is null until then.
QUrl RoutedHttpServer::BaseUrl() const
{
    return QUrl(
        QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_server->serverPort()));
}

QSslConfiguration RoutedHttpServer::ClientSslConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates({m_certificate});
    return config;
}

void RoutedHttpServer::Route(const QString& path, Response response)
{
    m_routes.insert(path, std::move(response));
}

void RoutedHttpServer::serve(QTcpSocket* socket)
{
    // One buffer per connection, held by the readyRead handler and freed with it once the socket
    // is deleted.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        buffer->clear();
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.Method = first.value(0);
        request.Target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Splitting at "\n" leaves a "\r" that trimmed() takes off. A repeated header keeps
            // its last value.
            if (colon > 0)
                request.Headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        Requests.append(request);
        const QString path
            = QString::fromUtf8(request.Target.left(request.Target.indexOf('?') < 0 ? request.Target.size() : request.Target.indexOf('?')));
        // A target of "/list?page=2" is looked up as "/list".
        const Response response = m_routes.value(path, Response(404, "not found"));
        // The request is already in Requests, so a test can see that it arrived; the socket stays
        // open without an answer.
        if (response.Stall)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + reasonOf(response.Status) + "\r\n";
        for (const auto& h : response.Headers)
            head += h.first + ": " + h.second + "\r\n";
        if (response.SendLength)
            head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        socket->write(response.Body);
        // Closes only after the bytes queued by write() are sent.
        socket->disconnectFromHost();
    });
}
