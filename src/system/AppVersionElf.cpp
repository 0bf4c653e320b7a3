/*
 * Finds a section by walking the ELF structure with positioned reads: the file header leads to the
 * section table, one entry of that table leads to the names, and the remaining entries are
 * compared with the wanted name. ReadSection runs this search, then opens the file again and reads
 * the range found. Sizes taken from the file are checked against its length or a fixed limit
 * before a buffer is allocated from them. No state is kept between calls.
 */
#include "system/AppVersionElf.h"
#include "util/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits that no real program comes near; a file beyond them is not read further.
constexpr quint64 MaxSections = 65535;
// The name table is loaded whole, so this also caps the memory one file can make the search
// allocate.
constexpr quint64 MaxNameTableBytes = 16 * 1024 * 1024;

// Reads exactly size bytes or fails. A short read is continued, an interrupted one is repeated,
// and an early end of file is a failure, in which case the buffer may be partly filled.
bool readAt(int fd, quint64 offset, void* buffer, size_t size)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= size_t(n);
        offset += quint64(n);
    }
    return true;
}

// Goes from the last byte to the first, so the result does not depend on the host's byte order:
// the bytes 34 12 give 0x12, then 0x1234. At most 8 bytes fit.
quint64 le(const unsigned char* p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The single flag selects each offset and width that differs between the two ELF classes, so the
// search is written once for both.
struct Layout
{
    bool is64;
    int headerSize() const { return is64 ? 64 : 52; }
    // Field offsets and widths in the file header.
    int shoff() const { return is64 ? 0x28 : 0x20; }
    int word() const { return is64 ? 8 : 4; }
    int shentsize() const { return is64 ? 0x3A : 0x2E; }
    int shnum() const { return is64 ? 0x3C : 0x30; }
    int shstrndx() const { return is64 ? 0x3E : 0x32; }
    // In a section header.
    int entrySize() const { return is64 ? 64 : 40; }
    int nameAt() const { return 0; }
    int typeAt() const { return 4; }
    int offsetAt() const { return is64 ? 0x18 : 0x10; }
    int sizeAt() const { return is64 ? 0x20 : 0x14; }
    int linkAt() const { return is64 ? 0x28 : 0x18; }
};

constexpr quint32 SHT_NOBITS_TYPE = 8;
constexpr quint32 SHN_XINDEX_VALUE = 0xffff;

void fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

std::optional<AppVersionElf::Section> AppVersionElf::FindSection(const QString& path, const QByteArray& name, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
    // terminal device at this path from becoming the controlling terminal.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        fail(error, QStringLiteral("cannot open: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return std::nullopt;
    }
    struct stat st
    {};
    // Asks about the open descriptor, not the path, so the type and size belong to the very file
    // read below.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, QStringLiteral("not a regular file"));
        return std::nullopt;
    }
    const quint64 fileSize = quint64(st.st_size);

    unsigned char header[64] = {};
    // The first 16 bytes are laid out alike in both classes and tell which header size to read
    // next. Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 for
    // little-endian). The magic is split into two literals because "\x7fE" would take the E as
    // another hex digit.
    if (!readAt(fd.get(), 0, header, 16)
        || std::memcmp(header,
                       "\x7f"
                       "ELF",
                       4)
            != 0
        || header[5] != 1 || (header[4] != 1 && header[4] != 2)) {
        fail(error, QStringLiteral("not a little-endian ELF file"));
        return std::nullopt;
    }
    const Layout l{header[4] == 2};
    if (!readAt(fd.get(), 0, header, size_t(l.headerSize()))) {
        fail(error, QStringLiteral("truncated ELF header"));
        return std::nullopt;
    }
    const quint64 shoff = le(header + l.shoff(), l.word());
    const quint64 shentsize = le(header + l.shentsize(), 2);
    quint64 shnum = le(header + l.shnum(), 2);
    quint64 shstrndx = le(header + l.shstrndx(), 2);
    // Entries larger than the known layout are accepted: the table is stepped by the file's own
    // entry size, and only the known part of each entry is read.
    if (shoff == 0 || shentsize < quint64(l.entrySize())) {
        fail(error, QStringLiteral("no section headers"));
        return std::nullopt;
    }

    auto entry = [&](quint64 index, unsigned char* out) {
        if (index >= MaxSections + 1)
            return false;
        // With the table at 1000 and 64-byte entries, entry 3 starts at 1192 and the file must
        // reach at least 1256.
        const quint64 at = shoff + index * shentsize;
        return at + quint64(l.entrySize()) <= fileSize && readAt(fd.get(), at, out, size_t(l.entrySize()));
    };
    unsigned char sh[64] = {};
    // Many sections: the real count and name-table index sit in the first header.
    if (shnum == 0 || shstrndx == SHN_XINDEX_VALUE) {
        if (!entry(0, sh)) {
            fail(error, QStringLiteral("truncated section headers"));
            return std::nullopt;
        }
        if (shnum == 0)
            shnum = le(sh + l.sizeAt(), l.word());
        if (shstrndx == SHN_XINDEX_VALUE)
            shstrndx = le(sh + l.linkAt(), 4);
    }
    // Comes after the extended values are filled in, so they obey the same limits. An index below
    // the count also keeps the name-table lookup inside the section table.
    if (shnum == 0 || shnum > MaxSections || shstrndx >= shnum) {
        fail(error, QStringLiteral("bad section count"));
        return std::nullopt;
    }
    if (!entry(shstrndx, sh)) {
        fail(error, QStringLiteral("truncated section headers"));
        return std::nullopt;
    }
    const quint64 namesOffset = le(sh + l.offsetAt(), l.word());
    const quint64 namesSize = le(sh + l.sizeAt(), l.word());
    // The size is compared with what is left after the offset, because the sum of two 64-bit
    // values could wrap round. In a 5000-byte file, a table at 4900 may hold at most 100 bytes.
    if (namesSize == 0 || namesSize > MaxNameTableBytes || namesOffset > fileSize || namesSize > fileSize - namesOffset) {
        fail(error, QStringLiteral("bad section-name table"));
        return std::nullopt;
    }
    QByteArray names(qsizetype(namesSize), Qt::Uninitialized);
    if (!readAt(fd.get(), namesOffset, names.data(), size_t(namesSize))) {
        fail(error, QStringLiteral("truncated section-name table"));
        return std::nullopt;
    }

    // Entry 0 is reserved by the format and names no section. The first entry with the wanted name
    // decides the result.
    for (quint64 i = 1; i < shnum; ++i) {
        if (!entry(i, sh)) {
            fail(error, QStringLiteral("truncated section headers"));
            return std::nullopt;
        }
        const quint64 nameOffset = le(sh + l.nameAt(), 4);
        // A name outside the table only rules out this entry; the search goes on.
        if (nameOffset >= namesSize)
            continue;
        const char* candidate = names.constData() + nameOffset;
        const size_t room = size_t(namesSize - nameOffset);
        const size_t length = ::strnlen(candidate, room);
        // A length equal to the room left means the name has no terminating zero inside the table.
        // Comparing the lengths before memcmp keeps it within both buffers, and makes "abc" fail
        // to match "abcd".
        if (length == room || length != size_t(name.size()) || std::memcmp(candidate, name.constData(), length) != 0)
            continue;
        // A NOBITS section has no bytes in the file, so the search stops and reports the name as
        // not found.
        if (le(sh + l.typeAt(), 4) == SHT_NOBITS_TYPE)
            break;
        const Section s{le(sh + l.offsetAt(), l.word()), le(sh + l.sizeAt(), l.word())};
        if (s.Offset > fileSize || s.Size > fileSize - s.Offset) {
            fail(error, QStringLiteral("section lies outside the file"));
            return std::nullopt;
        }
        return s;
    }
    fail(error, QStringLiteral("no section named %1").arg(QString::fromLatin1(name)));
    return std::nullopt;
}

std::optional<QByteArray> AppVersionElf::ReadSection(const QString& path, const QByteArray& name, qint64 maxBytes)
{
    const std::optional<Section> s = FindSection(path, name);
    if (!s)
        return std::nullopt;
    // A 40-byte section with maxBytes 32 gives its first 32 bytes. A negative limit counts as 0
    // and gives an empty result, which is not the same as none.
    const quint64 size = std::min<quint64>(s->Size, quint64(std::max<qint64>(maxBytes, 0)));
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const QByteArray native = QFile::encodeName(path);
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    // The buffer starts uninitialised, so it is returned only after a complete read; a file that
    // has become shorter since the search gives none.
    if (fd.get() < 0 || (size > 0 && !readAt(fd.get(), s->Offset, bytes.data(), size_t(size))))
        return std::nullopt;
    return bytes;
}
