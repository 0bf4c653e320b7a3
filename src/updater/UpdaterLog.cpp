/*
 * Writes each message as one stamped, escaped line to an append-only file and to standard output.
 * Open sets m_fd only after the file has been opened, so WriteLogLine also works before Open or
 * after it failed, reaching standard output alone.
 */
#include "updater/UpdaterLog.h"

#include "util/posix/UpdaterFiles.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        // write may take only part of the text, so the loop goes on from the first unwritten byte;
        // a call interrupted by a signal is repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a log line that cannot be written is lost, never fatal
        p += n;
        left -= size_t(n);
    }
}

} // namespace

UpdaterLog::~UpdaterLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void UpdaterLog::Open(const std::string& dataDir)
{
    if (dataDir.empty())
        return;
    const std::string updates = UpdaterFiles::Join(dataDir, "Updates");
    if (!UpdaterFiles::MakeFolders(updates, true))
        return;
    const std::string path = UpdaterFiles::Join(updates, "updater.log");
    // O_APPEND puts each write at the current end of the file, O_NOFOLLOW refuses a symbolic link
    // as the log file, and 0600 applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The result is not checked: the log is used even when the owner could not be changed.
    UpdaterFiles::AdoptFolderOwner(fd, updates);
    m_fd = fd;
}

std::string UpdaterLog::FormatLine(const std::string& message)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char stamp[64];
    // Nanoseconds are cut down to milliseconds: 7654321 becomes .007.
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
    std::string line = stamp;
    line.reserve(line.size() + message.size() + 1);
    for (const char c : message) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters; as unsigned they pass unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            // Room for the backslash, x, two hex digits and the terminator: a newline becomes
            // \x0A.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

void UpdaterLog::WriteLogLine(const std::string& message)
{
    const std::string line = FormatLine(message);
    if (m_fd >= 0)
        writeAll(m_fd, line);
    writeAll(STDOUT_FILENO, line);
}
