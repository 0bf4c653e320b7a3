#pragma once

#include <QList>
#include <QString>

#include <optional>

// What this program did to the desktop proxy setting, kept in the data folder
// while it owns a proxy there, so that a run that was killed before it could
// take the proxy away leaves the next start enough to do it: the "host:port"
// it set, the process that set it, and per place the bypass list it replaced
// and the one it wrote in its stead (both in the place's own stored form).
class SystemProxyRecord
{
public:
    struct Bypass
    {
        QString Place;
        QString User;
        // Empty until the program's own list has been written and read back.
        QString Ours;
    };

    QString Server;
    qint64 ProcessId = 0;
    // When that process started (clock ticks since boot); tells a live owner
    // from another process that got the same id later. 0 when unknown.
    quint64 ProcessStart = 0;
    QList<Bypass> Bypasses;

    // Its place in the data folder.
    static QString DefaultFile();

    // None when there is no record; a record that cannot be read counts as none
    // (and is logged).
    static std::optional<SystemProxyRecord> Read(const QString& path);
    // Written atomically, owner-only. False (logged) when that failed.
    bool Write(const QString& path) const;
    static void Remove(const QString& path);
};
