#pragma once

#include <QByteArray>
#include <QString>

// Blocking whole-file reads of stored text. Failures throw IoError (a missing
// file as IoError::Kind::FileNotFound).
//
// Only a regular file is read, and only up to a bound: anyone who can write
// into the data or config folders can put a FIFO, a device or a link to one
// where a stored file is expected, and reading that would block the reading
// thread for good, or never end and take all memory. Such a file is refused
// with an IoError (Kind::Other), as is one above the bound, without waiting on
// it; what a refusal means is each caller's rule for a file it cannot read.
// Links are followed: what is refused is what they lead to.
class FileText
{
public:
    // Bounds per kind of stored file, each far above what a real one reaches.
    // A list of a few hundred thousand servers.
    static constexpr qint64 MaxServerListBytes = 256LL * 1024 * 1024;
    // Settings with long subscription and rule lists.
    static constexpr qint64 MaxSettingsBytes = 16LL * 1024 * 1024;
    // A hand-written core configuration.
    static constexpr qint64 MaxProfileBytes = 16LL * 1024 * 1024;
    // Records and lists of a few lines, and other programs' small config files.
    static constexpr qint64 MaxSmallFileBytes = 1024LL * 1024;

    static QByteArray ReadAllBytes(const QString& path, qint64 maxBytes = MaxServerListBytes);
    // Whether the file holds exactly these bytes now (false when it cannot be
    // read, or is no regular file). Its size and times cannot tell a rewrite within one clock tick,
    // so the content is compared.
    static bool HoldsExactly(const QString& path, QByteArrayView bytes);
    // UTF-8; a leading byte-order mark is skipped.
    static QString ReadAllText(const QString& path, qint64 maxBytes = MaxServerListBytes);
    // The bytes without a leading UTF-8 byte-order mark.
    static QByteArrayView WithoutBom(const QByteArray& bytes);
    // Writes (creating or truncating) directly, owner-only, without the safe
    // replace; for files that are regenerated or exported.
    static void WriteAllBytes(const QString& path, const QByteArray& bytes);
    // Opens for writing, creating or truncating, and makes the file owner-only
    // (0600) even when it existed with another mode: what is written may be a
    // credential. Returns the descriptor; failures throw IoError (a missing
    // folder as IoError::Kind::DirectoryNotFound).
    static int OpenOwnerOnlyForWriting(const QString& path);
    // Writes every byte to an open descriptor, retrying interrupted and short
    // writes; a failure throws IoError naming pathForErrors.
    static void WriteFully(int fd, const QByteArray& bytes, const QString& pathForErrors);
};
