/*
 * Makes a throwaway certificate authority and a server certificate signed by it, by running the
 * openssl tool. The first call of any accessor runs Make() through Certificates(), and later calls
 * share that one result. Call Available() first: after a failure the other accessors still return,
 * but their certificates or key may be null.
 */
#include "fakes/TestCertificates.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The outcome of one run of Make(); reason is filled only when ok stays false.
struct Made
{
    bool ok = false;
    QString reason;
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey key;
};

// Runs one openssl command inside the folder, so arguments can use bare file names. The reason
// pointer must not be null.
bool Run(const QString& folder, const QStringList& arguments, QString* reason)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // With no input to read, a prompt from the tool cannot wait on the terminal.
    openssl.setStandardInputFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *reason = QStringLiteral("openssl %1: %2").arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

// A file that cannot be opened reads as empty, which then parses to a null certificate or key and
// is caught by the check in Make().
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Made Make()
{
    Made made;
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        made.reason = QStringLiteral("the openssl tool is not installed");
        return made;
    }
    if (!QSslSocket::supportsSsl()) {
        made.reason = QStringLiteral("Qt has no TLS backend here");
        return made;
    }
    const QString folder = TestEnvironment::Root() + QStringLiteral("/test-certificates");
    QDir().mkpath(folder);
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        made.reason = QStringLiteral("cannot write into ") + folder;
        return made;
    }
    ext.write("subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
              "basicConstraints=CA:FALSE\n");
    // Flushes the text to disk before openssl reads the file.
    ext.close();
    // The order matters: the authority's key and certificate, then the server's key and signing
    // request, then the signature, which needs the files of both earlier steps and takes its
    // extensions from server.ext.
    const QList<QStringList> steps = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
         "/CN=Pelagon Test Authority", "-keyout", "ca.key", "-out", "ca.pem"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
         "-out", "server.csr"},
        {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2", "-extfile",
         "server.ext", "-out", "server.pem"},
    };
    for (const QStringList& step : steps)
        if (!Run(folder, step, &made.reason))
            return made;
    made.authority = QSslCertificate(Read(folder + QStringLiteral("/ca.pem")));
    made.server = QSslCertificate(Read(folder + QStringLiteral("/server.pem")));
    made.key = QSslKey(Read(folder + QStringLiteral("/server.key")), QSsl::Ec);
    made.ok = !made.authority.isNull() && !made.server.isNull() && !made.key.isNull();
    if (!made.ok)
        made.reason = QStringLiteral("the made certificates cannot be read");
    return made;
}

const Made& Certificates()
{
    // Built once, even with several threads calling. A failure is kept too, so there is no second
    // try in the same process.
    static const Made made = Make();
    return made;
}

} // namespace

bool TestCertificates::Available(QString* reason)
{
    if (reason)
        *reason = Certificates().reason;
    return Certificates().ok;
}

const QSslCertificate& TestCertificates::Authority()
{
    return Certificates().authority;
}

const QSslCertificate& TestCertificates::ServerCertificate()
{
    return Certificates().server;
}

const QSslKey& TestCertificates::ServerKey()
{
    return Certificates().key;
}

QSslConfiguration TestCertificates::ServerConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(ServerCertificate());
    configuration.setPrivateKey(ServerKey());
    // Clients are not asked for a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
