#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What the system tells of a file without reading it, taken to know whether
// anyone wrote the file between two moments. Every write sets the file's
// change time to the clock of that moment, and no program can set it back; so
// a file whose change time was already well in the past when a read of it
// began, and that shows the same stamp later, was not written in between. Only
// on file systems that keep these times locally: on others (network shares,
// FUSE) the stamp vouches for nothing.
class FileStamp
{
public:
    // How long before a read the last write must lie: longer than the coarsest
    // clock step of a local file system's times (whole seconds on some).
    static constexpr qint64 DefaultSettledNs = 3'000'000'000;

    // The stamp of the file at `path` now; nothing when it cannot be taken.
    static std::optional<FileStamp> Of(const QString& path);
    // The wall clock now, as file times count it (ns since the epoch).
    static qint64 NowNs();

    // Whether the file is the one it was at `before`, unwritten since:
    // `before` was taken before a read that began at `readBeganNs`, `now`
    // after it. False whenever the stamps cannot vouch for that.
    static bool Unchanged(const FileStamp& before, const FileStamp& now, qint64 readBeganNs, qint64 settledNs = DefaultSettledNs);

    bool OnTrustedFileSystem() const { return m_trusted; }

private:
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
    qint64 m_size = 0;
    qint64 m_modifiedNs = 0;
    qint64 m_changedNs = 0;
    bool m_trusted = false;
};
