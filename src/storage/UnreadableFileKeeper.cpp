#include "storage/UnreadableFileKeeper.h"

#include "storage/FileText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

QString existingIdenticalCopy(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    const QStringList copies = dir.entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
    for (const QString& name : copies) {
        const QString candidate = dir.filePath(name);
        if (QFileInfo(candidate).size() != bytes.size())
            continue;
        try {
            if (FileText::ReadAllBytes(candidate) == bytes)
                return candidate;
        } catch (...) {
        }
    }
    return {};
}

QString freeName(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

QString UnreadableFileKeeper::Keep(const QString& path)
{
    QByteArray bytes;
    try {
        bytes = FileText::ReadAllBytes(path);
    } catch (const std::exception& e) {
        // Unreadable as bytes: move it aside so that no later save replaces it.
        const QString target = freeName(path);
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0) {
            qWarning().noquote() << "Stored file" << path << "could not be read (" << e.what() << "); moved it to" << target;
            return target;
        }
        qWarning().noquote() << "Stored file" << path << "could not be read (" << e.what() << ") nor moved aside";
        return {};
    }
    if (const QString existing = existingIdenticalCopy(path, bytes); !existing.isEmpty())
        return existing;
    const QString target = freeName(path);
    try {
        FileText::WriteAllBytes(target, bytes);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Stored file" << path << "could not be read and no copy could be kept:" << e.what();
        return {};
    }
    qWarning().noquote() << "Stored file" << path << "could not be read; its content is kept in" << target;
    return target;
}
