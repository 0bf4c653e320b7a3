/*
 * Builds the storage layer's exception, sorting errno values into a few coarse kinds and keeping
 * the system's wording both within the message and by itself.
 */
#include "storage/IoError.h"

#include <cerrno>
#include <cstring>

IoError::IoError(Kind kind, const QString& message, const QString& resourceKey, const QStringList& resourceArgs)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_resourceKey(resourceKey)
    , m_resourceArgs(resourceArgs)
{}

IoError IoError::FromErrno(int errorNumber, const QString& operation, const QString& path)
{
    Kind kind = Kind::Other;
    switch (errorNumber) {
    // A missing parent folder also reports ENOENT, so a caller that creates files must change the
    // kind itself, as FileText::OpenOwnerOnlyForWriting does.
    case ENOENT:
        kind = Kind::FileNotFound;
        break;
    case ENOTDIR:
        kind = Kind::DirectoryNotFound;
        break;
    case EEXIST:
        kind = Kind::AlreadyExists;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        kind = Kind::AccessDenied;
        break;
    default:
        break;
    }
    const QString reason = QString::fromLocal8Bit(::strerror(errorNumber));
    IoError error(kind, QStringLiteral("%1 '%2' failed: %3").arg(operation, path, reason));
    error.m_reason = reason;
    return error;
}
