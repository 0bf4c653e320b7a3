#include "platform/linux/LinuxDetachedLauncher.h"

#include "platform/PlatformLog.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Everything the children touch is prepared before the fork: after it only
// async-signal-safe calls run.
[[noreturn]] void reportAndExit(int pipeFd, int error)
{
    const ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

void markDescriptorsCloseOnExec()
{
#ifdef SYS_close_range
    // CLOSE_RANGE_CLOEXEC (1 << 2): the descriptors stay open until the exec, so the
    // error pipe still works.
    if (::syscall(SYS_close_range, 3U, ~0U, 1U << 2) == 0)
        return;
#endif
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 && max < 65536 ? int(max) : 65536); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

bool LinuxDetachedLauncher::StartDetached(const QString& program, const QStringList& arguments, QString& error)
{
    qint64 ignored = 0;
    return start(program, arguments, true, ignored, error);
}

bool LinuxDetachedLauncher::StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error)
{
    return start(program, arguments, false, processId, error);
}

bool LinuxDetachedLauncher::start(const QString& program, const QStringList& arguments, bool orphan, qint64& processId, QString& error)
{
    processId = 0;
    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty() || !path.startsWith('/')) {
        error = QStringLiteral("The program path is not absolute: %1").arg(program);
        qCWarning(lcPlatform) << error;
        return false;
    }
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(path);
    for (const QString& a : arguments)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno)));
        qCWarning(lcPlatform) << error;
        return false;
    }
    const pid_t first = ::fork();
    if (first < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        error = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(e)));
        qCWarning(lcPlatform) << error;
        return false;
    }
    if (first == 0) {
        ::close(fds[0]);
        if (::setsid() < 0)
            reportAndExit(fds[1], errno);
        if (orphan) {
            const pid_t second = ::fork();
            if (second < 0)
                reportAndExit(fds[1], errno);
            if (second > 0)
                ::_exit(0);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            ::signal(s, SIG_DFL);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0)
            reportAndExit(fds[1], errno);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2)
            ::close(null);
        markDescriptorsCloseOnExec();
        ::execv(path.constData(), argv.data());
        reportAndExit(fds[1], errno);
    }
    ::close(fds[1]);
    // The write end closes at the exec (or carries the reason it failed).
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    const bool failed = n == sizeof childError;
    int status = 0;
    if (orphan || failed) {
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failed) {
        error = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(childError)));
        qCWarning(lcPlatform) << error;
        return false;
    }
    if (orphan && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        error = QStringLiteral("Cannot start %1: the launching process failed").arg(program);
        qCWarning(lcPlatform) << error;
        return false;
    }
    if (!orphan)
        processId = first;
    return true;
}
