#pragma once

#include "support/AwaitTask.h"

// The storage tests await their tasks through the shared helper.
namespace StorageTest {
using TestSupport::Await;
} // namespace StorageTest

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "support/TestEnvironment.h"

#include <sys/stat.h>

namespace StorageTest {

inline QString DataPath(const QString& relative)
{
    return QStringLiteral(PELAGON_TEST_DATA_DIR "/") + relative;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

// The copies kept beside `file` of its unreadable contents, by file name.
inline QStringList keptCopies(const QString& file)
{
    const QFileInfo info(file);
    return info.absoluteDir().entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files | QDir::System | QDir::Hidden);
}

// The permission bits of a file or folder, -1 when it cannot be examined.
inline int ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Empty when the bytes equal the golden file; PELAGON_UPDATE_GOLDEN=1 rewrites it.
using TestEnvironment::CompareGolden;

} // namespace StorageTest
