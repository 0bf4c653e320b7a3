#pragma once

#include "platform/IProxySettingsStore.h"

#include <QList>
#include <QString>

#include <optional>

// What this program did to the desktop proxy setting, kept in the data folder
// while it owns a proxy there, so that a run that was killed before it could
// take the proxy away leaves the next start enough to do it: the "host:port"
// it set, the process that set it, and per place each value it replaced (in
// the place's own stored form), so that the user's own setting can come back.
class SystemProxyRecord
{
public:
    struct ReplacedValue
    {
        QString Place;
        ProxyValue Value = ProxyValue::Mode;
        // What the user had there before the set.
        QString User;
        // The bypass list as written here and read back, which a clear compares
        // with; empty until then, and for the other values, which are judged by
        // what they mean.
        QString Ours;
    };

    QString Server;
    qint64 ProcessId = 0;
    // When that process started (clock ticks since boot); tells a live owner
    // from another process that got the same id later. 0 when unknown.
    quint64 ProcessStart = 0;
    // A record of an older run may hold the bypass lists only; a value with no
    // entry is taken away as it always was, not put back.
    QList<ReplacedValue> Replaced;

    // Its place in the data folder.
    static QString DefaultFile();

    // None when there is no record; a record that cannot be read counts as none
    // (and is logged).
    static std::optional<SystemProxyRecord> Read(const QString& path);
    // Written atomically, owner-only. False (logged) when that failed.
    bool Write(const QString& path) const;
    static void Remove(const QString& path);
};
