#include "app/SingleInstance.h"

#include "app/AppLog.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

const QString SingleInstance::Key = QStringLiteral("Pelagon.MainInstance");

namespace {
// The main instance greets every connection with this, so a second start can
// tell our instance from a socket left behind or taken by something else.
const QByteArray Greeting = QByteArrayLiteral("PELAGON-MAIN-INSTANCE 1\n");
constexpr char Receipt = '\x06';

// The user id of the process on the other end of a connected local socket.
bool peerIsSameUser(qintptr descriptor)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

// A root-owned instance (an elevated relaunch) answers only root; a user's start
// sees it as this.
bool peerIsElevatedInstance(qintptr descriptor)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == 0 && ::getuid() != 0;
}

// Whether the listener on a connected socket is another running copy of this
// program. Such a copy that has not greeted yet is busy (still starting, or its
// event loop held up), not gone: taking its socket would make two instances.
bool listenerIsAnotherCopy(qintptr descriptor)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0 || cred.pid == ::getpid())
        return false;
    const QString theirs = QFileInfo(QStringLiteral("/proc/%1/exe").arg(cred.pid)).symLinkTarget();
    return !theirs.isEmpty() && theirs == QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool listeningNow(const QString& path)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    // Read in one go: the file has no size and may be long.
    return table.open(QIODevice::ReadOnly) && SingleInstance::IsListeningIn(table.readAll(), path);
}

bool readExactly(QLocalSocket& socket, qsizetype size, QByteArray& out, int timeoutMs)
{
    while (socket.bytesAvailable() < size) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    out = socket.read(size);
    return true;
}
} // namespace

QString SingleInstance::DefaultSocketPath()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(dir).filePath(Key);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_socketPath(std::move(socketPath))
{}

SingleInstance::~SingleInstance()
{
    Release();
}

bool SingleInstance::IsCurrent() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Outcome SingleInstance::FindOrRegister(int answerTimeoutMs)
{
    if (IsCurrent())
        return Outcome::Registered;
    const QFileInfo info(m_socketPath);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcApp) << "single instance: no runtime folder" << info.absolutePath();
        return Outcome::Failed;
    }
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(5000)) {
        qCWarning(lcApp) << "single instance: lock file held too long" << lock.error();
        return Outcome::Failed;
    }
    switch (ProbeLiveInstance(answerTimeoutMs)) {
    case Probe::Live:
        return Outcome::OtherInstance;
    case Probe::AccessDenied:
        return Outcome::AccessDenied; // never removed: it is in use
    case Probe::None:
        break;
    }
    if (QFileInfo::exists(m_socketPath) || QFileInfo(m_socketPath).isSymLink()) {
        // Nobody of ours answers there: what is left is stale, or not ours to keep.
        qCInfo(lcApp) << "single instance: removing a socket that does not answer";
        if (!QFile::remove(m_socketPath)) {
            qCWarning(lcApp) << "single instance: cannot remove" << m_socketPath;
            return Outcome::Failed;
        }
    }
    return Listen() ? Outcome::Registered : Outcome::Failed;
}

SingleInstance::Probe SingleInstance::ProbeLiveInstance(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        // A socket we may not open is either an elevated instance's or left
        // behind by one; the kernel's table of listeners tells them apart.
        if (socket.error() == QLocalSocket::SocketAccessError && listeningNow(m_socketPath)) {
            qCInfo(lcApp) << "single instance: the main instance runs with other rights";
            return Probe::AccessDenied;
        }
        return Probe::None;
    }
    if (peerIsElevatedInstance(socket.socketDescriptor())) {
        qCInfo(lcApp) << "single instance: the main instance runs with other rights";
        socket.abort();
        return Probe::AccessDenied;
    }
    if (!peerIsSameUser(socket.socketDescriptor())) {
        qCWarning(lcApp) << "single instance: socket held by another user; not ours";
        return Probe::None;
    }
    QByteArray greeting;
    const bool ok = readExactly(socket, Greeting.size(), greeting, timeoutMs) && greeting == Greeting;
    if (!ok && listenerIsAnotherCopy(socket.socketDescriptor())) {
        qCInfo(lcApp) << "single instance: the main instance is busy and has not answered yet";
        socket.abort();
        return Probe::Live;
    }
    socket.abort();
    return ok ? Probe::Live : Probe::None;
}

bool SingleInstance::IsListeningIn(const QByteArray& procNetUnix, const QString& path)
{
    // "Num RefCount Protocol Flags Type St Inode Path": Flags 00010000 is
    // __SO_ACCEPTCON (listening); the path is the last field, as bound.
    const QByteArray wanted = QFile::encodeName(path);
    const QList<QByteArray> lines = procNetUnix.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8 || fields.mid(7).join(' ') != wanted)
            continue;
        bool ok = false;
        const uint flags = fields[3].toUInt(&ok, 16);
        if (ok && (flags & 0x10000u))
            return true;
    }
    return false;
}

bool SingleInstance::Listen()
{
    auto* server = new QLocalServer(this);
    // Created owner-only under a private umask rather than through Qt's
    // access options: those bind in a temporary folder and rename, and the
    // kernel's table of listeners then names the temporary path, which would
    // hide a live instance from a start that may not open the socket.
    const mode_t previous = ::umask(0077);
    const bool listening = server->listen(m_socketPath);
    ::umask(previous);
    if (!listening) {
        qCWarning(lcApp) << "single instance: cannot listen:" << server->errorString();
        delete server;
        return false;
    }
    if (!QFile::setPermissions(m_socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcApp) << "single instance: cannot make the socket owner-only";
    connect(server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    m_server = server;
    return true;
}

void SingleInstance::Release()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            qCWarning(lcApp) << "single instance: refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->write(Greeting);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    }
}

void SingleInstance::OnReadyRead(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 size = 0;
    socket->peek(reinterpret_cast<char*>(&size), sizeof(size));
    size = qFromBigEndian(size);
    if (size > quint32(MaxMessageBytes)) {
        qCWarning(lcApp) << "single instance: oversized activation message dropped";
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + size))
        return;
    socket->skip(sizeof(quint32));
    QByteArray body = socket->read(size);
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    QStringList arguments;
    in >> arguments;
    if (in.status() != QDataStream::Ok) {
        qCWarning(lcApp) << "single instance: unreadable activation message dropped";
        socket->abort();
        return;
    }
    socket->write(&Receipt, 1);
    socket->flush();
    emit Activated(arguments);
}

bool SingleInstance::RedirectActivationTo(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        qCWarning(lcApp) << "single instance: cannot reach the main instance:" << socket.errorString();
        return false;
    }
    if (!peerIsSameUser(socket.socketDescriptor())) {
        qCWarning(lcApp) << "single instance: socket held by another user";
        return false;
    }
    QByteArray greeting;
    if (!readExactly(socket, Greeting.size(), greeting, timeoutMs) || greeting != Greeting) {
        qCWarning(lcApp) << "single instance: the socket's owner is not a main instance";
        return false;
    }
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << arguments;
    }
    if (body.size() > MaxMessageBytes) {
        qCWarning(lcApp) << "single instance: arguments too long to forward";
        return false;
    }
    const quint32 size = qToBigEndian(quint32(body.size()));
    socket.write(reinterpret_cast<const char*>(&size), sizeof(size));
    socket.write(body);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        qCWarning(lcApp) << "single instance: forwarding failed:" << socket.errorString();
        return false;
    }
    QByteArray receipt;
    if (!readExactly(socket, 1, receipt, timeoutMs) || receipt.at(0) != Receipt) {
        qCWarning(lcApp) << "single instance: the main instance did not confirm the activation";
        return false;
    }
    return true;
}
