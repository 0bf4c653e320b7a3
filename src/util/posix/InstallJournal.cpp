#include "util/posix/InstallJournal.h"

#include "util/UniqueFd.h"
#include "util/posix/UpdaterFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace UpdaterFiles;

namespace InstallJournal {

const char* const FileName = ".pelagon-update-journal";

namespace {

constexpr const char* TemporaryMark = ".pelagon-new-";
constexpr const char* Header = "pelagon-update-journal 1\n";
// Far more than any package holds; a larger file is not one of ours.
constexpr off_t JournalLimit = 16 << 20;

// A folder that is gone has nothing left to flush, and a file system that cannot
// flush a folder (EINVAL) keeps its names as it keeps them.
int syncFolder(const std::string& folder)
{
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return errno == ENOENT ? 0 : errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        return errno;
    return 0;
}

int syncParents(const std::string& installDir, const std::vector<std::string>& targets)
{
    std::set<std::string> folders;
    for (const std::string& rel : targets)
        folders.insert(ParentOf(Join(installDir, rel)));
    for (const std::string& folder : folders) {
        if (const int error = syncFolder(folder); error != 0)
            return error;
    }
    return 0;
}

// A path below the install folder: no empty, "." or ".." step, not absolute.
bool isInsidePath(const std::string& rel)
{
    if (rel.empty() || rel.front() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = rel.find('/', start);
        const std::string step = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step == "." || step == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool writeAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

struct Journal
{
    pid_t Pid = 0;
    std::vector<std::string> Targets;
};

// The whole journal or nothing: it is put in place by rename once flushed, so a
// partial one is not ours.
bool parseJournal(const std::string& bytes, Journal& journal)
{
    const std::string header = Header;
    if (bytes.compare(0, header.size(), header) != 0)
        return false;
    size_t at = header.size();
    auto number = [&bytes, &at](const char* key, unsigned long long limit, unsigned long long& value) {
        const std::string prefix = std::string(key) + " ";
        if (bytes.compare(at, prefix.size(), prefix) != 0)
            return false;
        at += prefix.size();
        const size_t end = bytes.find('\n', at);
        if (end == std::string::npos || end == at || end - at > 19)
            return false;
        value = 0;
        for (size_t i = at; i < end; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9')
                return false;
            value = value * 10 + unsigned(bytes[i] - '0');
        }
        at = end + 1;
        return value <= limit;
    };
    unsigned long long pid = 0;
    unsigned long long count = 0;
    if (!number("pid", 0x7fffffff, pid) || pid == 0 || !number("count", bytes.size(), count))
        return false;
    journal.Pid = pid_t(pid);
    journal.Targets.clear();
    for (unsigned long long i = 0; i < count; ++i) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return false;
        std::string rel = bytes.substr(at, end - at);
        if (!isInsidePath(rel))
            return false;
        journal.Targets.push_back(std::move(rel));
        at = end + 1;
    }
    return at == bytes.size();
}

// 0 with the bytes, ENOENT when there is no journal, else the reason it is not ours.
int readJournal(const std::string& path, std::string& bytes)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return errno;
    struct stat st
    {};
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_size > JournalLimit)
        return EINVAL;
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EINVAL;
        got += size_t(n);
    }
    return 0;
}

// Removes the temporaries below the folder open as fd. Links are never followed and
// only regular files are removed, so nothing but what an updater wrote can go.
void removeTemporaries(int fd, const std::string& shownPath, Outcome& outcome)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        outcome.Notes.push_back("Could not list '" + shownPath + "': " + ErrorText(errno));
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const int folder = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st
        {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                removeTemporaries(child, Join(shownPath, name), outcome);
        } else if (S_ISREG(st.st_mode) && IsTemporaryName(name)) {
            if (::unlinkat(folder, name.c_str(), 0) == 0)
                ++outcome.Removed;
            else if (errno != ENOENT)
                outcome.Notes.push_back("Could not remove '" + Join(shownPath, name) + "': " + ErrorText(errno));
        }
    }
    ::closedir(dir);
}

} // namespace

std::string TemporaryFor(const std::string& target, pid_t pid)
{
    return Join(ParentOf(target), "." + NameOf(target) + TemporaryMark + std::to_string(pid));
}

bool IsTemporaryName(const std::string& name)
{
    const size_t mark = name.rfind(TemporaryMark);
    if (mark == std::string::npos || mark < 2 || name[0] != '.')
        return false;
    const size_t digits = mark + std::strlen(TemporaryMark);
    if (digits == name.size() || name.size() - digits > 10)
        return false;
    for (size_t i = digits; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

int Write(const std::string& installDir, const std::vector<std::string>& targets, pid_t pid)
{
    std::string bytes = Header;
    bytes += "pid " + std::to_string(pid) + "\n";
    bytes += "count " + std::to_string(targets.size()) + "\n";
    for (const std::string& rel : targets) {
        if (!isInsidePath(rel) || rel.find('\0') != std::string::npos)
            return EINVAL;
        bytes += rel;
        bytes.push_back('\0');
    }
    // The temporaries' names must outlast a crash before the journal may name them.
    if (const int error = syncParents(installDir, targets); error != 0)
        return error;
    const std::string path = Join(installDir, FileName);
    const std::string temporary = TemporaryFor(path, pid);
    ::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno;
    int error = 0;
    if (!writeAll(fd.get(), bytes) || ::fdatasync(fd.get()) != 0)
        error = errno ? errno : EIO;
    if (error == 0 && !AdoptFolderOwner(fd.get(), installDir))
        error = errno;
    fd = UniqueFd();
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    return syncFolder(installDir);
}

Outcome Recover(const std::string& installDir, const std::function<void(size_t)>& afterRename)
{
    Outcome outcome;
    const std::string path = Join(installDir, FileName);
    std::string bytes;
    Journal journal;
    int readError = readJournal(path, bytes);
    // A link or a special file in the journal's place is not ours either.
    const bool foreign = readError == ELOOP || readError == EINVAL || (readError == 0 && !parseJournal(bytes, journal));
    const bool haveJournal = readError == 0 && !foreign;
    if (foreign) {
        readError = 0;
        // Never put in place by an updater of ours: nothing in it can be trusted,
        // so the update counts as never committed.
        outcome.Notes.push_back("The update journal '" + path + "' is not valid; its update is rolled back.");
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            outcome.Notes.push_back("Could not remove '" + path + "': " + ErrorText(errno));
    }
    if (haveJournal) {
        for (const std::string& rel : journal.Targets) {
            const std::string target = Join(installDir, rel);
            int error = 0;
            if (const std::string link = LinkOnTheWay(installDir, rel); !link.empty()) {
                // An updater never writes through a link, so this entry is none of ours.
                outcome.Notes.push_back("Skipped '" + target + "' of the update journal: '" + link + "' is a symbolic link.");
            } else {
                const std::string temporary = TemporaryFor(target, journal.Pid);
                struct stat st
                {};
                if (::lstat(temporary.c_str(), &st) != 0) {
                    // Already in place by the run that wrote the journal.
                    if (errno != ENOENT)
                        error = errno;
                } else if (!S_ISREG(st.st_mode)) {
                    error = EINVAL;
                } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
                    error = errno;
                } else {
                    ++outcome.Renamed;
                    if (afterRename)
                        afterRename(outcome.Renamed);
                }
            }
            if (error != 0 && outcome.Error == 0) {
                outcome.Error = error;
                outcome.FailedTarget = target;
            }
        }
        if (outcome.Error == 0)
            outcome.Error = syncParents(installDir, journal.Targets);
        if (outcome.Error != 0) {
            if (outcome.FailedTarget.empty())
                outcome.FailedTarget = path;
            return outcome;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            outcome.Error = errno;
            outcome.FailedTarget = path;
            return outcome;
        }
        syncFolder(installDir);
    } else if (readError != 0 && readError != ENOENT) {
        // A journal that may still be ours but cannot be read keeps its temporaries.
        outcome.Error = readError;
        outcome.FailedTarget = path;
        return outcome;
    }
    const int fd = ::open(installDir.empty() ? "." : installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        outcome.Notes.push_back("Could not list '" + installDir + "': " + ErrorText(errno));
        return outcome;
    }
    removeTemporaries(fd, installDir, outcome);
    return outcome;
}

} // namespace InstallJournal
