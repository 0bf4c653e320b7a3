#pragma once

#include <QByteArray>
#include <QString>

// Blocking whole-file reads of stored text. Failures throw IoError (a missing
// file as IoError::Kind::FileNotFound).
class FileText
{
public:
    static QByteArray ReadAllBytes(const QString& path);
    // Whether the file holds exactly these bytes now (false when it cannot be
    // read). Its size and times cannot tell a rewrite within one clock tick,
    // so the content is compared.
    static bool HoldsExactly(const QString& path, QByteArrayView bytes);
    // UTF-8; a leading byte-order mark is skipped.
    static QString ReadAllText(const QString& path);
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
