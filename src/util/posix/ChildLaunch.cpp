/*
 * Start forks, and runChild prepares the child step by step up to the exec while the parent waits
 * in a read on the error pipe. A child step that fails goes through reportAndExit, which sends its
 * errno; end of file without data means that no write end is open any more. The parent then reaps
 * whatever the caller will not get a Pid for.
 */
#include "util/posix/ChildLaunch.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// After the fork only async-signal-safe calls run.
[[noreturn]] void reportAndExit(int pipeFd, int error)
{
    const ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

void markDescriptorsCloseOnExec()
{
#ifdef SYS_close_range
    // CLOSE_RANGE_CLOEXEC (1 << 2): the descriptors stay open until the exec,
    // so the error pipe still works.
    if (::syscall(SYS_close_range, 3U, ~0U, 1U << 2) == 0)
        return;
#endif
    // Reached when the call is missing or refused. An unknown or very high limit is replaced by
    // 65536, and numbers that are not open just make fcntl fail.
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (max > 0 && max < 65536 ? int(max) : 65536); ++fd)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void runChild(int pipeFd, const char* path, char* const argv[], const ChildLaunch::Options& o)
{
    if (o.Prepare) {
        if (const int error = o.Prepare(o.Context))
            reportAndExit(pipeFd, error);
    }
    // Comes before the second fork, so that an orphan is not the leader of its session and cannot
    // gain a controlling terminal by opening one.
    if (o.NewSession && ::setsid() < 0)
        reportAndExit(pipeFd, errno);
    if (o.Orphan) {
        const pid_t second = ::fork();
        if (second < 0)
            reportAndExit(pipeFd, errno);
        if (second > 0)
            ::_exit(0);
    }
    // Blocked and ignored signals survive an exec, so they have to be reset here.
    if (o.DefaultSignals) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP})
            ::signal(s, SIG_DFL);
    }
    if (o.WorkingDir && ::chdir(o.WorkingDir) != 0)
        reportAndExit(pipeFd, errno);
    if (o.Stdio != ChildLaunch::Streams::Inherit) {
        const int null = ::open("/dev/null", o.Stdio == ChildLaunch::Streams::NullAll ? O_RDWR : O_RDONLY);
        if (null < 0)
            reportAndExit(pipeFd, errno);
        ::dup2(null, 0);
        if (o.Stdio == ChildLaunch::Streams::NullAll) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // If a standard stream was closed, open may have returned 0, 1 or 2 itself; closing that
        // would undo the redirection.
        if (null > 2)
            ::close(null);
    }
    markDescriptorsCloseOnExec();
    ::execv(path, argv);
    reportAndExit(pipeFd, errno);
}

} // namespace

ChildLaunch::Result ChildLaunch::Start(const char* path, char* const argv[], const Options& options)
{
    Result result;
    int fds[2];
    // The flag is set in the same call as the pipe is made, so a program started by another thread
    // in between cannot inherit the write end and keep the read below waiting.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.Error = errno;
        return result;
    }
    const pid_t first = ::fork();
    if (first < 0) {
        result.Error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (first == 0) {
        ::close(fds[0]);
        runChild(fds[1], path, argv, options);
    }
    ::close(fds[1]);
    // The write end closes at the exec, or carries the reason it failed.
    int childError = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    const bool failed = n == ssize_t(sizeof childError);
    int status = 0;
    // A failed child is reaped here because the caller gets no Pid for it, and an orphan's
    // launcher because it ends at once. In the remaining case waiting would block until the
    // program itself ends.
    if (options.Orphan || failed) {
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (failed) {
        result.Error = childError;
        return result;
    }
    // A launcher killed before it could report also closes the pipe without data, so only its exit
    // status shows that.
    if (options.Orphan)
        result.LauncherFailed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    else
        result.Pid = first;
    return result;
}
