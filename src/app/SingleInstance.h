#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

// One instance per user session: a local socket named "Pelagon.MainInstance" in
// the user's runtime folder. The first start listens on it; a later start
// connects, hands over its argument list and ends.
//
// Who is the main instance is decided by a lock held for the whole life of
// the main instance (flock on a file beside the socket), not by what sits at
// the socket's path: whatever is found there (a stale socket, a folder, a
// busy listener), a second start that finds the lock taken never becomes a
// main instance of its own. The kernel lets the lock go when the process
// ends, however it ends.
//
// Only processes of the same user may talk to it: the socket lives in the
// owner-only runtime folder, is created user-only, and both sides check the
// peer's user id. A socket left behind by a crashed instance, or one that does
// not answer with our greeting, is removed by the start that took the lock.
//
// The listener is our own rather than QLocalServer's: that one closes and
// deletes its socket at the first failed accept (out of descriptors, say). Ours
// never removes the socket while the instance lives: when it runs short of
// descriptors it makes room by dropping the oldest open hand-over, or leaves
// new connections queued in the kernel and tries again shortly, and when the
// listener itself fails it binds the same name again. It keeps only a few
// hand-overs open at once; a new connection pushes out the oldest one, so a
// peer that opens connections and holds them neither takes every descriptor
// the program has nor keeps a real hand-over waiting behind its own.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static const QString Key;
    // Longest argument message accepted from a second start.
    static constexpr int MaxMessageBytes = 64 * 1024;
    // Hand-overs served at once; a newer connection pushes out the oldest.
    static constexpr int MaxOpenHandOvers = 32;
    // How long a connection may take to deliver its arguments.
    static constexpr int HandOverDeadlineMs = 10000;

    enum class Outcome
    {
        Registered,    // this process is the main instance now
        OtherInstance, // a main instance answers on the socket
        AccessDenied,  // a main instance listens there that this user may not talk to (it runs elevated)
        Failed,        // neither (no runtime folder, socket error)
    };

    // The socket in $XDG_RUNTIME_DIR (Qt's runtime location when unset).
    static QString DefaultSocketPath();

    explicit SingleInstance(QString socketPath = DefaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_socketPath; }

    // Registers this process unless another holds the main instance's lock or a
    // live instance answers. A main instance that cannot listen (something that
    // is not a socket sits at the path) stays the main instance, says so in the
    // log, and tries again now and then; later starts cannot hand over meanwhile.
    Outcome FindOrRegister(int answerTimeoutMs = 1000);
    bool IsCurrent() const;
    // Whether hand-overs can reach this instance now.
    bool IsListening() const { return m_listener >= 0; }
    // Stops listening, removes the socket and lets the lock go (before a relaunch).
    void Release();

    // Sends the arguments to the main instance and waits, at most the time
    // given for each step, for its receipt. Blocking: used only by a second
    // start before it has any window. The patience is for a main instance that
    // is itself still starting on a loaded machine.
    bool RedirectActivationTo(const QStringList& arguments, int timeoutMs = 10000);

    // Whether /proc/net/unix (its text given) lists a listening socket bound
    // to the path.
    static bool IsListeningIn(const QByteArray& procNetUnix, const QString& path);
    // The inode of the listening socket bound to the path, when there is one.
    static std::optional<quint64> ListenerInodeIn(const QByteArray& procNetUnix, const QString& path);

signals:
    // A second start handed over its arguments (on this object's thread).
    void Activated(const QStringList& arguments);

private:
    enum class Lock
    {
        Taken,    // this process holds it now
        Held,     // another process holds it
        Unusable, // the lock file cannot be opened or locked
    };
    Lock TakeMainLock();
    void ReleaseMainLock();
    enum class Probe
    {
        None,         // nobody of ours answers: the socket is stale or foreign
        Live,         // our main instance greeted
        AccessDenied, // a live listener this user may not reach
    };
    Probe ProbeLiveInstance(int timeoutMs);
    bool Listen();
    void ListenLater();
    void CloseListener();
    void OnAcceptable();
    void PauseAccepting();
    void ResumeAccepting();
    void Relisten();
    void Serve(int descriptor);
    bool DropOldestHandOver();
    void OnReadyRead(QLocalSocket* socket);

    QString m_socketPath;
    int m_lock = -1;
    int m_listener = -1;
    // The bound socket file, so that only our own is ever removed.
    dev_t m_boundDevice = 0;
    ino_t m_boundInode = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    // Open hand-overs, oldest first.
    QList<QLocalSocket*> m_handOvers;
    bool m_starved = false;
    // A failure to listen is logged once until listening works again.
    bool m_listenFailureLogged = false;
};
