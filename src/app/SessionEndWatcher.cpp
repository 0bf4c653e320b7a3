/*
 * Brings signals and the session manager's log-out together in one signal, sessionEnding. The
 * handler writes the signal number into a socket pair, and onSignalPipe reads it in the event loop
 * and emits the matching flags. The pair is shared by the whole process and stays open after a
 * watcher is destroyed.
 */
#include "app/SessionEndWatcher.h"

#include "app/AppLog.h"
#include "app/EndSession.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}
} // namespace

// SIGHUP counts as a log-off; SIGTERM and SIGINT give 0.
quint64 SessionEndWatcher::FlagsForSignal(int signalNumber)
{
    return signalNumber == SIGHUP ? EndSession::Logoff : 0;
}

SessionEndWatcher::SessionEndWatcher(QObject* parent) : QObject(parent)
{
    // A pair left by an earlier watcher is used again; only the first one creates it.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcApp) << "session end: no signal pipe; SIGTERM, SIGHUP and SIGINT end the process unhandled";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEndWatcher::onSignalPipe);
    struct sigaction action
    {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    // Ctrl+C in the terminal we were started from. A start that was told to
    // ignore it (a background job of a shell) keeps ignoring it.
    struct sigaction inherited
    {};
    m_handlesInterrupt = ::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN;
    if (m_handlesInterrupt)
        ::sigaction(SIGINT, &action, nullptr);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The direct connection runs the receivers inside commitDataRequest, so their direct work
        // is done before Qt lets the session manager go on.
        connect(
            app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { emit sessionEnding(EndSession::Logoff); },
            Qt::DirectConnection);
    }
}

SessionEndWatcher::~SessionEndWatcher()
{
    // A notifier exists only if the handlers were installed, so after a failed start the signals
    // are left untouched. SIGINT is reset only if it was taken over, which preserves an inherited
    // ignore.
    if (m_notifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        if (m_handlesInterrupt)
            ::signal(SIGINT, SIG_DFL);
    }
}

void SessionEndWatcher::onSignalPipe()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit sessionEnding(FlagsForSignal(byte));
}
