#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// A certificate authority and a server certificate for 127.0.0.1, ::1 and localhost,
// made with the openssl command-line tool when first asked for and kept for the test
// program's life. Clients trust the authority; servers present the certificate.
class TestCertificates
{
public:
    // False (with the reason) when openssl is missing or failed.
    static bool Available(QString* reason = nullptr);
    static const QSslCertificate& Authority();
    static const QSslCertificate& ServerCertificate();
    static const QSslKey& ServerKey();
    // What a local TLS server is set up with.
    static QSslConfiguration ServerConfiguration();
};
