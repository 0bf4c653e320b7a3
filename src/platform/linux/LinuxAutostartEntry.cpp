/*
 * Keeps the autostart entry as one file in the user's configuration folder, working out its path
 * afresh from the entry name on each call.
 */
#include "platform/linux/LinuxAutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

LinuxAutostartEntry::LinuxAutostartEntry(QString entryName) : m_entryName(std::move(entryName))
{}

QString LinuxAutostartEntry::FilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") + m_entryName
        + QStringLiteral(".desktop");
}

bool LinuxAutostartEntry::Exists()
{
    return QFileInfo(FilePath()).isFile();
}

bool LinuxAutostartEntry::Write(const QByteArray& content, QString& errorText)
{
    const QString path = FilePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        errorText = QStringLiteral("Cannot create the folder of ") + path;
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(), so a
    // failed write leaves the previous entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        errorText = file.errorString();
        return false;
    }
    return true;
}

bool LinuxAutostartEntry::Remove(QString& errorText)
{
    QFile file(FilePath());
    if (!file.exists())
        return true;
    if (!file.remove()) {
        errorText = file.errorString();
        return false;
    }
    return true;
}
