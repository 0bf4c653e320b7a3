#include "updater/UpdaterMain.h"
#include "util/UniqueFd.h"

#include "updater/UpdaterLog.h"
#include "updater/UpdaterOptions.h"
#include "util/posix/ChildLaunch.h"
#include "util/posix/InstallJournal.h"
#include "util/posix/InstallLock.h"
#include "util/posix/UpdaterFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

using namespace UpdaterFiles;

namespace {

constexpr int ParentWaitMs = 15000;
constexpr int CopyAttempts = 5;
constexpr int CopyPauseMs = 200;
constexpr const char* ProbeName = ".pelagon-write-test";

void sleepMs(int ms)
{
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::string realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.empty() ? "." : path.c_str(), buffer))
        return {};
    return buffer;
}

bool isVersionName(const std::string& name)
{
    int parts = 0;
    size_t i = 0;
    while (i < name.size()) {
        const size_t start = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9')
            ++i;
        if (i == start || i - start > 10)
            return false;
        ++parts;
        if (i == name.size())
            break;
        if (name[i] != '.')
            return false;
        ++i;
        if (i == name.size())
            return false;
    }
    return parts >= 2 && parts <= 4;
}

struct StagingPaths
{
    std::string VersionDir; // resolved
    std::string Extracted;  // VersionDir + "/extracted"
};

// The extracted folder must be <data folder>/Updates/<version>/extracted once links
// are resolved; anything else could make the updater copy or delete some other folder.
std::optional<StagingPaths> checkStaging(const std::string& extracted, const std::string& dataDir, std::string& why)
{
    if (dataDir.empty()) {
        why = "the data folder is unknown (neither XDG_DATA_HOME nor HOME is set)";
        return std::nullopt;
    }
    if (NameOf(extracted) != "extracted") {
        why = "the extracted folder must be named 'extracted'";
        return std::nullopt;
    }
    const std::string versionPath = ParentOf(extracted);
    std::string versionDir = realPath(versionPath);
    if (versionDir.empty() && errno == ENOENT) {
        // A version folder that is gone holds nothing to copy or delete; it still has
        // to lie in the Updates folder.
        const std::string above = realPath(ParentOf(versionPath));
        if (!above.empty())
            versionDir = Join(above, NameOf(versionPath));
    }
    const std::string updates = realPath(Join(dataDir, "Updates"));
    if (versionDir.empty() || updates.empty() || ParentOf(versionDir) != updates || !isVersionName(NameOf(versionDir))) {
        why = "the extracted folder is not a staging folder of the data folder's Updates folder";
        return std::nullopt;
    }
    StagingPaths p{versionDir, Join(versionDir, "extracted")};
    struct stat st
    {};
    if (::lstat(p.Extracted.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        why = "the extracted folder is not a folder";
        return std::nullopt;
    }
    return p;
}

bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void waitForParentExit(std::uint32_t pid, UpdaterLog& log)
{
    if (pid == 0 || pid > std::uint32_t(INT_MAX))
        return;
    const long pidfd = ::syscall(SYS_pidfd_open, pid_t(pid), 0);
    if (pidfd >= 0) {
        pollfd p{int(pidfd), POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, ParentWaitMs);
        } while (r < 0 && errno == EINTR);
        ::close(int(pidfd));
        if (r == 0)
            log.WriteLogLine("Parent " + std::to_string(pid) + " did not exit within 15000 ms; continuing anyway.");
        else if (r < 0 || !(p.revents & POLLIN))
            log.WriteLogLine("WaitForParentExit: unexpected wait result " + std::to_string(unsigned(r < 0 ? errno : p.revents))
                             + " for pid " + std::to_string(pid) + ".");
        return;
    }
    if (errno == ESRCH)
        return;
    // Kernels without pidfd_open: ask whether the process is still there.
    for (int waited = 0; waited < ParentWaitMs; waited += 50) {
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            return;
        sleepMs(50);
    }
    log.WriteLogLine("Parent " + std::to_string(pid) + " did not exit within 15000 ms; continuing anyway.");
}

// Creates a file that did not exist, without following a link, and removes it.
bool writeProbe(const std::string& installDir, int& error)
{
    const std::string path = Join(installDir, ProbeName);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool removed = ::unlink(path.c_str()) == 0;
            error = removed ? 0 : errno;
            ::close(fd);
            return removed;
        }
        error = errno;
        // A probe left behind by an interrupted run (or anything planted under its
        // name) is removed, not opened; removing it also needs write access.
        if (error != EEXIST || ::unlink(path.c_str()) != 0)
            break;
    }
    if (error == EEXIST)
        error = EACCES;
    return false;
}

// The user a root updater starts the program as: the one pkexec was invoked by.
struct TargetUser
{
    uid_t Uid;
    gid_t Gid;
    std::string Name;
    std::string Home;
};

std::optional<TargetUser> invokingUser(std::string& why)
{
    const char* value = std::getenv("PKEXEC_UID");
    if (!value || !*value) {
        why = "running as root and PKEXEC_UID is not set; the program is never started as root";
        return std::nullopt;
    }
    const std::optional<std::uint32_t> uid = UpdaterOptions::ParsePid(value);
    if (!uid || value[0] == '+') {
        why = std::string("PKEXEC_UID '") + value + "' is not a user id";
        return std::nullopt;
    }
    if (*uid == 0) {
        why = "PKEXEC_UID names root; the program is never started as root";
        return std::nullopt;
    }
    const passwd* pw = ::getpwuid(uid_t(*uid));
    if (!pw) {
        why = "PKEXEC_UID " + std::to_string(*uid) + " names no user";
        return std::nullopt;
    }
    return TargetUser{pw->pw_uid, pw->pw_gid, pw->pw_name, pw->pw_dir ? pw->pw_dir : ""};
}

// Starts the program detached (its own session, not our child), in the install folder,
// without arguments. Running as root it drops to the invoking user first, groups
// included, and refuses to start it when that user is not known.
bool launchApp(const std::string& program, const std::string& installDir, std::string& error)
{
    std::optional<TargetUser> user;
    if (::geteuid() == 0) {
        user = invokingUser(error);
        if (!user)
            return false;
    }
    ChildLaunch::Options options;
    if (user) {
        options.Prepare = [](const void* context) {
            const TargetUser* u = static_cast<const TargetUser*>(context);
            if (::initgroups(u->Name.c_str(), u->Gid) != 0 || ::setgid(u->Gid) != 0 || ::setuid(u->Uid) != 0)
                return errno;
            if (::getuid() != u->Uid || ::geteuid() != u->Uid || ::setuid(0) == 0)
                return EPERM;
            ::setenv("HOME", u->Home.c_str(), 1);
            ::setenv("USER", u->Name.c_str(), 1);
            ::setenv("LOGNAME", u->Name.c_str(), 1);
            return 0;
        };
        options.Context = &*user;
    }
    options.NewSession = true;
    options.Orphan = true;
    options.WorkingDir = installDir.c_str();
    options.Stdio = ChildLaunch::Streams::NullInput;
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const ChildLaunch::Result started = ChildLaunch::Start(program.c_str(), argv, options);
    if (started.Error != 0) {
        error = ErrorText(started.Error);
        return false;
    }
    if (started.LauncherFailed) {
        error = "the launching process failed";
        return false;
    }
    return true;
}

// The update is skipped: the program as it is starts again.
void relaunchExistingApp(const UpdaterOptions& options, UpdaterLog& log)
{
    std::string error;
    if (launchApp(Join(options.InstallDir, options.LaunchAfter), options.InstallDir, error))
        log.WriteLogLine("Existing app relaunched (update skipped).");
    else
        log.WriteLogLine("Failed to relaunch existing app: " + error);
}

std::string selfPath(const UpdaterPlatform& platform)
{
    if (!platform.SelfPath.empty())
        return platform.SelfPath;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, size_t(n));
}

// Runs the elevator (pkexec) on "env <the user's folders and display> <self> <arguments> --elevated"
// and waits for it: only its exit tells whether the user declined.
int relaunchElevated(const UpdaterOptions& options, const UpdaterPlatform& platform, const std::string& dataDir, UpdaterLog& log)
{
    std::vector<std::string> argv{platform.Elevator, platform.EnvProgram};
    // pkexec starts with a clean environment; the elevated copy needs the same data
    // folder, and the program it starts needs the user's display and session.
    argv.push_back("XDG_DATA_HOME=" + ParentOf(dataDir));
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "LANG"}) {
        if (const char* v = std::getenv(name); v && *v)
            argv.push_back(std::string(name) + "=" + v);
    }
    std::string self = selfPath(platform);
    if (self.empty() || self[0] != '/') {
        log.WriteLogLine("RelaunchElevated: the updater's own path cannot be determined.");
        self.clear();
    }
    int result = -1;
    int startError = 0;
    if (!self.empty()) {
        argv.push_back(self);
        for (const std::string& a : options.Arguments)
            argv.push_back(a);
        argv.push_back("--elevated");
        std::vector<char*> raw;
        for (std::string& s : argv)
            raw.push_back(s.data());
        raw.push_back(nullptr);
        const ChildLaunch::Result started = ChildLaunch::Start(raw[0], raw.data(), ChildLaunch::Options{});
        if (started.Error != 0) {
            startError = started.Error;
        } else {
            int status = 0;
            while (::waitpid(started.Pid, &status, 0) < 0 && errno == EINTR) {
            }
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    if (result >= 0 && result != 126 && result != 127)
        return int(UpdaterExitCode::Launched); // the elevated copy ran the update
    if (result == 126)
        log.WriteLogLine("RelaunchElevated: user declined the elevation prompt.");
    else if (startError != 0)
        log.WriteLogLine("RelaunchElevated: " + platform.Elevator + " could not be started: " + ErrorText(startError) + ".");
    else if (result >= 0)
        log.WriteLogLine("RelaunchElevated: " + platform.Elevator + " failed (exit " + std::to_string(result) + ").");
    log.WriteLogLine("Elevation declined or failed; relaunching existing app without updating.");
    relaunchExistingApp(options, log);
    return int(UpdaterExitCode::ElevationFailed);
}

// The files of the staging folder, relative to it, found by a walk that never
// follows a link; links and special files are skipped and logged.
bool collectFiles(const std::string& root, std::vector<std::string>& files, UpdaterLog& log, std::string& error)
{
    std::vector<std::string> stack{""};
    while (!stack.empty()) {
        const std::string rel = stack.back();
        stack.pop_back();
        const std::string folder = rel.empty() ? root : Join(root, rel);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;
            error = ErrorText(errno);
            return false;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            error = ErrorText(errno);
            ::close(fd);
            return false;
        }
        errno = 0;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string childRel = rel.empty() ? name : Join(rel, name);
            struct stat st
            {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                error = ErrorText(errno);
                ::closedir(dir);
                return false;
            }
            if (S_ISDIR(st.st_mode))
                stack.push_back(childRel);
            else if (S_ISREG(st.st_mode))
                files.push_back(childRel);
            else
                log.WriteLogLine("Skipped '" + childRel + "': " + (S_ISLNK(st.st_mode) ? "a symbolic link" : "not a regular file")
                                 + " is never copied.");
            errno = 0;
        }
        const int readError = errno;
        ::closedir(dir);
        if (readError != 0) {
            error = ErrorText(readError);
            return false;
        }
    }
    return true;
}

bool copyBytes(int from, int to)
{
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    // File systems without copy_file_range between them: a plain loop.
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        ssize_t n = ::read(from, buffer.get(), 1 << 20);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        const char* p = buffer.get();
        while (n > 0) {
            const ssize_t w = ::write(to, p, size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            p += w;
            n -= w;
        }
    }
}

struct Pending
{
    std::string Temporary;
    std::string Target;
    std::string Rel;
};

// The programs of an install: the one started after the update, the updater and
// the core. They are installed runnable whatever modes the package carries: a
// package made by tools without Unix modes has none, and copying that over a
// working program would leave an install that no longer starts.
bool isProgram(const std::string& rel, const std::string& launchAfter)
{
    return rel == launchAfter || rel == "Pelagon.Updater" || rel == "Assets/engine/xray";
}

// The mode a staged file is installed with: its own permission bits, never more
// than 0755 (no write for others, no setuid, setgid or sticky), always readable
// and writable by the owner; 0755 for the programs.
mode_t installMode(mode_t staged, bool program)
{
    return program ? mode_t(0755) : mode_t((staged & 0755) | 0600);
}

// One attempt at copying a staged file to a temporary name beside its target. The
// target itself is replaced later, by rename, once every file is copied and flushed.
int stageCopy(const std::string& source, const std::string& target, const std::string& rel, bool program, Pending& pending)
{
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        return errno;
    struct stat st
    {};
    if (::fstat(in.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    struct stat existing
    {};
    if (::lstat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return EISDIR;
    const std::string folder = ParentOf(target);
    const std::string temporary = InstallJournal::TemporaryFor(target, ::getpid());
    ::unlink(temporary.c_str());
    UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return errno;
    int error = 0;
    if (!copyBytes(in.get(), out.get()) || ::fchmod(out.get(), installMode(st.st_mode, program)) != 0
        || !AdoptFolderOwner(out.get(), folder))
        error = errno ? errno : EIO;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // Start writing the data back now; the flush before the renames then mostly waits
    // for writes already under way instead of starting them one file at a time.
    ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    pending = Pending{temporary, target, rel};
    return 0;
}

// Every new file is on disk before the first one takes its place.
int flushPending(const std::vector<Pending>& pending)
{
    for (const Pending& p : pending) {
        const UniqueFd fd(::open(p.Temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0 || ::fdatasync(fd.get()) != 0)
            return errno;
    }
    return 0;
}

void dropPending(const std::vector<Pending>& pending)
{
    for (const Pending& p : pending)
        ::unlink(p.Temporary.c_str());
}

void deleteStagingDirectory(const std::string& path, UpdaterLog& log)
{
    struct stat st
    {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    int error = 0;
    if (RemoveTree(path, error))
        log.WriteLogLine("Deleted staging directory: " + path);
    else
        log.WriteLogLine("Could not delete staging directory '" + path + "': " + ErrorText(error));
}

// Waits for any other updater writing the same install folder to end, as long as a
// parent is waited for.
bool takeInstallLock(InstallLock& lock, const std::string& installDir, UpdaterLog& log)
{
    for (int waited = 0;; waited += 50) {
        if (lock.TryTake(installDir))
            return true;
        const int e = errno;
        if (e != EWOULDBLOCK || waited >= ParentWaitMs) {
            if (e == EWOULDBLOCK)
                log.WriteLogLine("Another update of the install folder is still under way.");
            log.WriteLogLine("Fatal: " + ErrorText(e));
            return false;
        }
        sleepMs(50);
    }
}

// What an earlier run that was killed part way left in the install folder is put
// right before anything of this run is written: its renames are finished, or its
// temporaries removed. False when its journal has to stay: a journal of this run
// would take its place and lose what it still has to do.
bool recoverInterrupted(const std::string& installDir, UpdaterLog& log)
{
    const InstallJournal::Outcome r = InstallJournal::Recover(installDir);
    for (const std::string& note : r.Notes)
        log.WriteLogLine(note);
    if (r.Renamed > 0)
        log.WriteLogLine("Finished an interrupted update: " + std::to_string(r.Renamed) + " files put in place.");
    if (r.Removed > 0)
        log.WriteLogLine("Removed " + std::to_string(r.Removed) + " temporary files of an interrupted update.");
    if (r.Error != 0)
        log.WriteLogLine("Could not finish an interrupted update at '" + r.FailedTarget + "': " + ErrorText(r.Error));
    return r.Error == 0;
}

void checkpoint(const UpdaterPlatform& platform, const char* step, size_t done)
{
    if (platform.Checkpoint)
        platform.Checkpoint(step, done);
}
} // namespace

int UpdaterMain(const std::vector<std::string>& arguments, const UpdaterPlatform& platform)
{
    const std::optional<UpdaterOptions> parsed = UpdaterOptions::Parse(arguments);
    if (!parsed) {
        std::fputs(UpdaterOptions::Usage, stderr);
        return int(UpdaterExitCode::Usage);
    }
    const UpdaterOptions& o = *parsed;
    const std::string dataDir = DataDirectory();
    UpdaterLog log;
    log.Open(dataDir);
    log.WriteLogLine("Updater started. parent=" + std::to_string(*o.ParentPid) + ", elevated=" + (o.Elevated ? "true" : "false"));
    log.WriteLogLine("  extracted-dir = " + o.ExtractedDir);
    log.WriteLogLine("  install-dir   = " + o.InstallDir);
    log.WriteLogLine("  launch-after  = " + o.LaunchAfter);

    // Refused before anything is waited for, copied or deleted.
    std::string why;
    if (!isPlainName(o.LaunchAfter)) {
        log.WriteLogLine("Refused: --launch-after must be a plain file name.");
        std::fputs("Refused: --launch-after must be a plain file name.\n", stderr);
        return int(UpdaterExitCode::Usage);
    }
    const std::optional<StagingPaths> staging = checkStaging(o.ExtractedDir, dataDir, why);
    if (!staging) {
        log.WriteLogLine("Refused: " + why + ".");
        std::fputs(("Refused: " + why + ".\n").c_str(), stderr);
        return int(UpdaterExitCode::Usage);
    }

    waitForParentExit(*o.ParentPid, log);

    int probeError = 0;
    if (!writeProbe(o.InstallDir, probeError)) {
        log.WriteLogLine("Write probe denied: " + ErrorText(probeError));
        if (o.Elevated) {
            log.WriteLogLine("Install dir still not writable after elevation. Aborting.");
            return int(UpdaterExitCode::NotWritable);
        }
        log.WriteLogLine("Install dir not writable; relaunching elevated\u2026");
        return relaunchElevated(o, platform, dataDir, log);
    }

    if (!MakeFolders(o.InstallDir)) {
        log.WriteLogLine("Fatal: " + ErrorText(errno));
        return int(UpdaterExitCode::Fatal);
    }
    InstallLock lock;
    if (!takeInstallLock(lock, o.InstallDir, log))
        return int(UpdaterExitCode::Fatal);
    std::string error;
    if (!recoverInterrupted(o.InstallDir, log)) {
        lock.Release();
        relaunchExistingApp(o, log);
        return int(UpdaterExitCode::Fatal);
    }
    std::vector<std::string> files;
    if (!collectFiles(staging->Extracted, files, log, error)) {
        log.WriteLogLine("Fatal: " + error);
        return int(UpdaterExitCode::Fatal);
    }
    // Checked before anything is written: a folder of the install that is a link
    // (an Assets folder pointing elsewhere, say) is never written through, and
    // never replaced either, since what it points at may be in use. The update is
    // skipped and the program as it is starts again.
    for (const std::string& rel : files) {
        if (const std::string link = LinkOnTheWay(o.InstallDir, rel); !link.empty()) {
            log.WriteLogLine("Refused: '" + link + "' in the install folder is a symbolic link; an update never writes through a link.");
            lock.Release();
            relaunchExistingApp(o, log);
            return int(UpdaterExitCode::Fatal);
        }
    }
    std::vector<Pending> pending;
    pending.reserve(files.size());
    for (const std::string& rel : files) {
        const std::string target = Join(o.InstallDir, rel);
        if (!MakeFolders(ParentOf(target))) {
            log.WriteLogLine("Fatal: " + ErrorText(errno));
            dropPending(pending);
            return int(UpdaterExitCode::Fatal);
        }
        Pending p;
        int copyError = 0;
        for (int attempt = 1; attempt <= CopyAttempts; ++attempt) {
            copyError = stageCopy(Join(staging->Extracted, rel), target, rel, isProgram(rel, o.LaunchAfter), p);
            if (copyError == 0)
                break;
            if (attempt < CopyAttempts) {
                log.WriteLogLine("Copy retry " + std::to_string(attempt) + "/5 for " + target + ": " + ErrorText(copyError));
                sleepMs(CopyPauseMs);
            }
        }
        if (copyError != 0) {
            log.WriteLogLine("Copy aborted after " + std::to_string(pending.size()) + " files. Failed on '" + rel
                             + "': " + ErrorText(copyError));
            log.WriteLogLine("Fatal: " + ErrorText(copyError));
            dropPending(pending);
            return int(UpdaterExitCode::Fatal);
        }
        pending.push_back(std::move(p));
        checkpoint(platform, "staged", pending.size());
    }
    if (const int flushError = flushPending(pending); flushError != 0) {
        log.WriteLogLine("Fatal: " + ErrorText(flushError));
        dropPending(pending);
        return int(UpdaterExitCode::Fatal);
    }
    // The program started next goes first: a run killed among the renames then
    // mostly leaves the new program, which finishes them as it starts.
    std::stable_partition(pending.begin(), pending.end(), [&o](const Pending& p) { return p.Rel == o.LaunchAfter; });
    std::vector<std::string> targets;
    targets.reserve(pending.size());
    for (const Pending& p : pending)
        targets.push_back(p.Rel);
    if (const int journalError = InstallJournal::Write(o.InstallDir, targets, ::getpid()); journalError != 0) {
        log.WriteLogLine("Fatal: " + ErrorText(journalError));
        dropPending(pending);
        return int(UpdaterExitCode::Fatal);
    }
    checkpoint(platform, "committed", 0);
    // From here on the update is committed: whatever stops it, the next run of the
    // updater or the program's next start finishes the renames.
    const InstallJournal::Outcome renamed
        = InstallJournal::Recover(o.InstallDir, [&platform](size_t done) { checkpoint(platform, "renamed", done); });
    for (const std::string& note : renamed.Notes)
        log.WriteLogLine(note);
    if (renamed.Error != 0) {
        log.WriteLogLine("Copy aborted after " + std::to_string(renamed.Renamed) + " files. Failed on '" + renamed.FailedTarget
                         + "': " + ErrorText(renamed.Error));
        log.WriteLogLine("Fatal: " + ErrorText(renamed.Error));
        return int(UpdaterExitCode::Fatal);
    }
    lock.Release();
    log.WriteLogLine("Copied " + std::to_string(pending.size()) + " files into " + o.InstallDir);
    log.WriteLogLine("Copy complete.");

    const std::string program = Join(o.InstallDir, o.LaunchAfter);
    if (!Exists(program)) {
        log.WriteLogLine("New app exe not found after update: " + program + ". Aborting launch.");
        return int(UpdaterExitCode::LaunchFileMissing);
    }

    deleteStagingDirectory(Join(staging->VersionDir, "download"), log);
    deleteStagingDirectory(staging->Extracted, log);

    if (!launchApp(program, o.InstallDir, error)) {
        log.WriteLogLine("Failed to launch new app: " + error);
        return int(UpdaterExitCode::LaunchFailed);
    }
    log.WriteLogLine("New app launched.");
    return int(UpdaterExitCode::Launched);
}
