#include "app/SingleInstance.h"

#include "app/AppLog.h"
#include "app/ProcessTakeover.h"
#include "storage/FolderOwner.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

// A copy whose file an update has replaced since it started still counts.
bool runsThisProgram(qint64 pid)
{
    const QString theirs = ProcessTakeover::ExecutableOf(pid);
    return !theirs.isEmpty() && theirs == ProcessTakeover::ExecutableOf(::getpid());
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
    return runsThisProgram(cred.pid);
}

QByteArray kernelSocketTable()
{
    QFile table(QStringLiteral("/proc/net/unix"));
    // Read in one go: the file has no size and may be long.
    return table.open(QIODevice::ReadOnly) ? table.readAll() : QByteArray();
}

// Whether the process holding the listening socket of that inode is another
// running copy of this program. Only processes this user may look into are
// seen; the socket's folder is the user's own, so that is where it would be.
bool listenerInodeHeldByAnotherCopy(quint64 inode)
{
    const QByteArray wanted = "socket:[" + QByteArray::number(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* process = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == long(::getpid()))
            continue;
        const int fds = ::open((QByteArray("/proc/") + process->d_name + "/fd").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            continue;
        DIR* list = ::fdopendir(fds);
        if (!list) {
            ::close(fds);
            continue;
        }
        bool holds = false;
        char target[64];
        while (dirent* entry = ::readdir(list)) {
            const ssize_t n = ::readlinkat(fds, entry->d_name, target, sizeof target);
            if (n == wanted.size() && std::memcmp(target, wanted.constData(), size_t(n)) == 0) {
                holds = true;
                break;
            }
        }
        ::closedir(list);
        if (holds) {
            found = runsThisProgram(pid);
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// Whether a main instance may yet listen at the path: nothing is there, or a
// socket is (being bound again). Anything else will not become one.
bool mayBecomeListener(const QByteArray& path)
{
    struct stat st
    {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISSOCK(st.st_mode);
}

// Connects within the time given. The main instance takes its lock a moment
// before it listens (and binds again after its listener failed), so a name
// not answering yet is tried again until then.
bool connectWithin(QLocalSocket& socket, const QString& path, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray name = QFile::encodeName(path);
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            return true;
        const QLocalSocket::LocalSocketError error = socket.error();
        if ((error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) || !mayBecomeListener(name)
            || clock.elapsed() + 20 >= timeoutMs)
            return false;
        socket.abort();
        QThread::msleep(20);
    }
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
    CloseListener();
    ReleaseMainLock();
    // Before the members go: each ending hand-over takes itself off the list.
    qDeleteAll(findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly));
}

bool SingleInstance::IsCurrent() const
{
    return m_lock >= 0;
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
    switch (TakeMainLock()) {
    case Lock::Unusable:
        return Outcome::Failed;
    case Lock::Held:
        // Whatever answers at the socket, or does not: the holder is the main
        // instance (maybe still starting, busy, or unable to listen).
        return ProbeLiveInstance(answerTimeoutMs) == Probe::AccessDenied ? Outcome::AccessDenied : Outcome::OtherInstance;
    case Lock::Taken:
        break;
    }
    switch (ProbeLiveInstance(answerTimeoutMs)) {
    case Probe::Live:
        // A main instance that does not take the lock (an older build still running).
        ReleaseMainLock();
        return Outcome::OtherInstance;
    case Probe::AccessDenied:
        ReleaseMainLock();
        return Outcome::AccessDenied; // never removed: it is in use
    case Probe::None:
        break;
    }
    const QByteArray name = QFile::encodeName(m_socketPath);
    struct stat st
    {};
    if (::lstat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // Nobody of ours answers there: what is left is stale, or not ours to keep.
        qCInfo(lcApp) << "single instance: removing a socket that does not answer";
        if (::unlink(name.constData()) != 0)
            qCWarning(lcApp) << "single instance: cannot remove" << m_socketPath << ":" << std::strerror(errno);
    }
    if (!Listen())
        ListenLater();
    return Outcome::Registered;
}

SingleInstance::Lock SingleInstance::TakeMainLock()
{
    const QString path = m_socketPath + QStringLiteral(".main.lock");
    const QByteArray name = QFile::encodeName(path);
    // Nothing is written to it. Readable by all: a start that lacks the rights
    // of an elevated main instance must still see the lock taken.
    int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EISDIR)
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); // a folder locks as well
    if (fd < 0) {
        qCWarning(lcApp) << "single instance: cannot open the lock" << path << ":" << std::strerror(errno);
        return Lock::Unusable;
    }
    try {
        // An elevated instance leaves the file to the user whose folder it is.
        FolderOwner::Apply(fd, QFileInfo(path).absolutePath(), path);
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "single instance:" << e.what();
    }
    int locked = -1;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::Held;
        qCWarning(lcApp) << "single instance: cannot lock" << path << ":" << std::strerror(error);
        return Lock::Unusable;
    }
    m_lock = fd;
    return Lock::Taken;
}

void SingleInstance::ReleaseMainLock()
{
    // The file stays: a start that opened it just before a removal would lock
    // the removed file, and the next start a new one, both as main instance.
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

SingleInstance::Probe SingleInstance::ProbeLiveInstance(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        // A socket we may not open is either an elevated instance's or left
        // behind by one; the kernel's table of listeners tells them apart.
        const std::optional<quint64> listener = ListenerInodeIn(kernelSocketTable(), m_socketPath);
        if (socket.error() == QLocalSocket::SocketAccessError && listener) {
            qCInfo(lcApp) << "single instance: the main instance runs with other rights";
            return Probe::AccessDenied;
        }
        // A copy of us whose queue of waiting connections is full is busy, not gone.
        if (listener && listenerInodeHeldByAnotherCopy(*listener)) {
            qCInfo(lcApp) << "single instance: the main instance is busy and does not take connections yet";
            return Probe::Live;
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
    return ListenerInodeIn(procNetUnix, path).has_value();
}

std::optional<quint64> SingleInstance::ListenerInodeIn(const QByteArray& procNetUnix, const QString& path)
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
        bool inodeOk = false;
        const quint64 inode = fields[6].toULongLong(&inodeOk);
        if (ok && inodeOk && (flags & 0x10000u))
            return inode;
    }
    return std::nullopt;
}

bool SingleInstance::Listen()
{
    const QByteArray name = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        qCWarning(lcApp) << "single instance: socket path too long:" << m_socketPath;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        qCWarning(lcApp) << "single instance: cannot listen:" << std::strerror(errno);
        return false;
    }
    // Linux gives the socket file the mode of the socket (less the umask) at
    // bind, so it is created owner-only and never reachable by others, not even
    // for a moment. The umask is process-wide and other threads create files
    // meanwhile: it is left alone.
    if (::fchmod(fd, 0600) != 0) {
        qCWarning(lcApp) << "single instance: cannot make the socket owner-only:" << std::strerror(errno);
        ::close(fd);
        return false;
    }
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        if (!m_listenFailureLogged)
            qCWarning(lcApp) << "single instance: cannot listen at" << m_socketPath << ":" << std::strerror(bound ? errno : bindError)
                             << "- later starts cannot hand over to this one";
        m_listenFailureLogged = true;
        ::close(fd);
        if (bound)
            ::unlink(name.constData());
        return false;
    }
    m_listenFailureLogged = false;
    // A umask that takes the owner's own bits would leave a socket nobody may open.
    if (::chmod(name.constData(), 0600) != 0)
        qCWarning(lcApp) << "single instance: cannot make the socket owner-only";
    struct stat st
    {};
    if (::stat(name.constData(), &st) == 0) {
        m_boundDevice = st.st_dev;
        m_boundInode = st.st_ino;
    }
    m_listener = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::OnAcceptable);
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
    }
    return true;
}

void SingleInstance::CloseListener()
{
    if (m_retry)
        m_retry->stop();
    if (m_notifier) {
        // Possibly from inside its own signal: disabled now, deleted later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_listener < 0)
        return;
    ::close(m_listener);
    m_listener = -1;
    m_starved = false;
    // Only the file we bound: a name taken over since is somebody else's.
    const QByteArray name = QFile::encodeName(m_socketPath);
    struct stat st
    {};
    if (::lstat(name.constData(), &st) == 0 && st.st_dev == m_boundDevice && st.st_ino == m_boundInode)
        ::unlink(name.constData());
}

void SingleInstance::Release()
{
    CloseListener();
    ReleaseMainLock();
}

void SingleInstance::OnAcceptable()
{
    // A bounded batch, so that a stream of connections cannot hold up the event
    // loop; the notifier fires again for the rest.
    for (int taken = 0; m_listener >= 0 && taken < 4 * MaxOpenHandOvers; ++taken) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            if (m_starved) {
                qCInfo(lcApp) << "single instance: taking connections again";
                m_starved = false;
            }
            // The newest is the likeliest to be a start waiting for its answer;
            // the oldest has had its time.
            if (m_handOvers.size() >= MaxOpenHandOvers)
                DropOldestHandOver();
            Serve(fd);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO)
            continue;
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
            // A descriptor of a hand-over that has had its time makes room.
            if (error != ENOBUFS && error != ENOMEM && DropOldestHandOver())
                continue;
            // The connection stays queued; the socket stays where it is.
            if (!m_starved)
                qCWarning(lcApp) << "single instance: cannot take a connection now:" << std::strerror(error) << "- trying again shortly";
            m_starved = true;
            PauseAccepting();
            return;
        }
        qCWarning(lcApp) << "single instance: the listener failed:" << std::strerror(error) << "- listening anew";
        Relisten();
        return;
    }
}

bool SingleInstance::DropOldestHandOver()
{
    if (m_handOvers.isEmpty())
        return false;
    QLocalSocket* oldest = m_handOvers.takeFirst();
    // abort closes the descriptor at once; the object goes later.
    oldest->abort();
    oldest->deleteLater();
    return true;
}

void SingleInstance::PauseAccepting()
{
    m_notifier->setEnabled(false);
    m_retry->disconnect(this);
    connect(m_retry, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        OnAcceptable();
    });
    m_retry->start(250);
}

void SingleInstance::ResumeAccepting()
{
    // While short of descriptors the retry timer decides.
    if (m_notifier && !m_retry->isActive() && !m_notifier->isEnabled())
        m_notifier->setEnabled(true);
}

void SingleInstance::Relisten()
{
    CloseListener();
    // The lock is still ours, so no start takes the name meanwhile.
    if (Listen()) {
        qCInfo(lcApp) << "single instance: listening again";
        return;
    }
    ListenLater();
}

void SingleInstance::ListenLater()
{
    QTimer::singleShot(1000, this, [this] {
        if (m_listener < 0 && IsCurrent())
            Relisten();
    });
}

void SingleInstance::Serve(int descriptor)
{
    if (!peerIsSameUser(descriptor)) {
        qCWarning(lcApp) << "single instance: refused a connection from another user";
        ::close(descriptor);
        return;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        qCWarning(lcApp) << "single instance: cannot serve a connection:" << socket->errorString();
        ::close(descriptor);
        delete socket;
        return;
    }
    m_handOvers.append(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_handOvers.removeOne(socket);
        ResumeAccepting();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(HandOverDeadlineMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(Greeting);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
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
        socket->deleteLater();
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
        socket->deleteLater();
        return;
    }
    socket->write(&Receipt, 1);
    socket->flush();
    emit Activated(arguments);
}

bool SingleInstance::RedirectActivationTo(const QStringList& arguments, int timeoutMs)
{
    QLocalSocket socket;
    if (!connectWithin(socket, m_socketPath, timeoutMs)) {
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
