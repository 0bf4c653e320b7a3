#pragma once

#include "support/AwaitTask.h"
#include "system/AppVersion.h"
#include "system/AppVersionElf.h"

#include <QByteArray>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <zip.h>

#include <exception>
#include <optional>
#include <sys/stat.h>
#include <type_traits>

// Helpers of the update tests: awaiting tasks that may throw (the shared helper), building packages and
// programs that carry a version.
namespace UpdateTest {

using TestSupport::Await;

struct ZipEntry
{
    QByteArray Name;
    QByteArray Data;
    // Unix mode with its type bits (S_IFREG | 0755, S_IFLNK | 0777, ...); none leaves
    // the entry without Unix attributes.
    std::optional<quint32> UnixMode;
    bool Folder = false;
};

// Writes the entries, names exactly as given (no cleaning), into a new ZIP file.
inline bool WriteZip(const QString& path, const QList<ZipEntry>& entries)
{
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive)
        return false;
    // The data must outlive zip_close, which is when libzip reads it.
    QList<QByteArray> kept;
    for (const ZipEntry& e : entries) {
        zip_int64_t index;
        if (e.Folder) {
            index = zip_dir_add(archive, e.Name.constData(), ZIP_FL_ENC_RAW);
        } else {
            kept.append(e.Data);
            zip_source_t* source = zip_source_buffer(archive, kept.last().constData(), zip_uint64_t(kept.last().size()), 0);
            index = zip_file_add(archive, e.Name.constData(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        if (e.UnixMode)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(*e.UnixMode) << 16);
    }
    return zip_close(archive) == 0;
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Copies a program and makes it carry the version: the version section is rewritten
// in place when the program has one (a copy of Pelagon-dev), otherwise added with
// objcopy (a copy of a small system program).
inline bool CopyWithVersion(const QString& from, const QString& to, const QByteArray& version)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
    QByteArray padded = version;
    padded.resize(AppVersion::SectionSize, '\0');
    if (const auto section = AppVersionElf::FindSection(to, AppVersion::SectionName)) {
        if (section->Size < quint64(padded.size()))
            return false;
        QFile f(to);
        return f.open(QIODevice::ReadWrite) && f.seek(qint64(section->Offset)) && f.write(padded) == padded.size();
    }
    const QString data = to + QStringLiteral(".version");
    if (!WriteFile(data, padded))
        return false;
    const int code = QProcess::execute(
        QStringLiteral("/usr/bin/objcopy"),
        {QStringLiteral("--add-section"), QStringLiteral("%1=%2").arg(QString::fromLatin1(AppVersion::SectionName), data), to});
    QFile::remove(data);
    return code == 0;
}

} // namespace UpdateTest
