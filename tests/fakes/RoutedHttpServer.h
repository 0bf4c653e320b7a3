#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <memory>

// An HTTP/1.1 server on 127.0.0.1 inside the test process, in cleartext or over TLS
// with a certificate made when the server is created (trust it through
// ClientSslConfiguration()). Each path answers with a scripted response; every
// connection is closed after its answer.
class RoutedHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        Response() = default;
        Response(int status, QByteArray body, bool sendLength = true) : Status(status), Body(std::move(body)), SendLength(sendLength) {}
        static Response Stalled()
        {
            Response r;
            r.Stall = true;
            return r;
        }

        int Status = 200;
        QByteArray Body;
        // Without a length the body ends when the connection closes.
        bool SendLength = true;
        QList<QPair<QByteArray, QByteArray>> Headers;
        // Never answers (for time-outs).
        bool Stall = false;
    };
    struct Request
    {
        QByteArray Method;
        QByteArray Target;                     // path and query as sent
        QHash<QByteArray, QByteArray> Headers; // names in lower case
    };

    explicit RoutedHttpServer(bool tls, QObject* parent = nullptr);
    ~RoutedHttpServer() override;

    // False when the listener or (for TLS) the certificate could not be made.
    bool Listen();
    QUrl BaseUrl() const;
    QSslConfiguration ClientSslConfiguration() const;

    // The answer for a path (without its query); other paths get 404.
    void Route(const QString& path, Response response);
    QList<Request> Requests;

private:
    void serve(QTcpSocket* socket);

    bool m_tls;
    QTcpServer* m_server = nullptr;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, Response> m_routes;
};
