#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 inside the test process, plain or over TLS with
// the test certificates. Each request goes to the handler, which returns the complete
// raw answer (status line, headers, body); an empty answer closes the connection
// without one. Connections stay open between requests unless the answer says
// "Connection: close".
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray Method;
        QByteArray Target; // path and query
        QList<QPair<QByteArray, QByteArray>> Headers;
        QByteArray Body;
        QByteArray Header(const QByteArray& name) const;
    };
    using Handler = std::function<QByteArray(const Request&)>;

    explicit ScriptedHttpServer(bool tls, QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    bool Listen();
    quint16 Port() const;
    // "https://127.0.0.1:PORT" (or http).
    QUrl BaseUrl() const;

    // A handler's answer that sends nothing and keeps the connection open.
    static const QByteArray NoAnswer;
    // An answer with the status, the body and Content-Length.
    static QByteArray Answer(int status, const QByteArray& body = {}, const QByteArray& extraHeaders = {});

    Handler OnRequest;
    QList<Request> Requests;
    int Connections = 0;

private:
    void Accept();
    void Serve(QTcpSocket* socket);

    bool m_tls;
    std::unique_ptr<QTcpServer> m_server;
};
