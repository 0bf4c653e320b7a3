/*
 * Turns termination signals into a normal QCoreApplication::quit(). The handler writes the
 * signal's number into one end of a socket pair; a notifier on the other end calls onSignal from
 * the event loop. The pair is file-level state because a signal handler is given no object, so one
 * instance at a time may use it.
 */
#include "app/QuitOnSignal.h"

#include "app/AppLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};
const int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};

void onSignalAsync(int signal)
{
    const char byte = char(signal);
    // Nothing but async-signal-safe calls here; a full pipe already wakes us.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qCWarning(lcApp) << "Cannot create the signal socket pair:" << std::strerror(errno) << "- SIGTERM ends the program abruptly";
        return;
    }
    // The pair and its notifier exist before the first handler is installed, so an early signal
    // already has somewhere to go.
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::onSignal);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignalAsync;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals) {
        if (::sigaction(signal, &action, nullptr) != 0)
            qCWarning(lcApp) << "Cannot handle signal" << signal << ":" << std::strerror(errno);
    }
}

QuitOnSignal::~QuitOnSignal()
{
    // The order matters: default handling returns first, so no handler writes to a closed
    // descriptor, and the notifier goes before the descriptor it watches.
    for (const int signal : handledSignals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

void QuitOnSignal::onSignal()
{
    char byte = 0;
    // The socket does not block, so read fails once it is empty; several queued signals are logged
    // one by one but lead to one quit.
    while (::read(signalPipe[1], &byte, 1) == 1)
        qCInfo(lcApp) << "Signal" << int(byte) << "received; quitting";
    QCoreApplication::quit();
}
