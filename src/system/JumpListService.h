#pragma once

#include "system/JumpListShell.h"
#include "util/AsyncMutex.h"
#include "util/NullableString.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>
#include <optional>

class IJumpListShell;
class ServerEntry;

// Keeps the most-recent-first list of connected servers in
// recent-connections.json and republishes the launcher list when that list or
// the servers' names change, honouring the links the user removed.
// Used from the UI thread; refreshes run one at a time.
class JumpListService
{
public:
    explicit JumpListService(std::shared_ptr<IJumpListShell> shell);

    // Never faults because of history, file or shell errors.
    QCoro::Task<void> RefreshAsync(QList<std::shared_ptr<ServerEntry>> servers, NullableString connectedId);
    // Whether a refresh has begun and not ended yet.
    bool IsRefreshing() const { return m_refreshing > 0; }

private:
    QCoro::Task<QSet<QString>> CommitAsync(QStringList list, QHash<QString, JumpListEntry> entries, bool force);
    void PersistShellRemovals(const QSet<QString>& removed);
    static QCoro::Task<void> SaveAsync(QStringList list);
    static QCoro::Task<std::optional<QStringList>> loadHistoryAsync();
    static QByteArray Serialise(const QStringList& list);

    JumpListShell m_shell;
    AsyncMutex m_gate;
    int m_refreshing = 0;
    std::optional<QStringList> m_history;
    std::optional<QList<JumpListEntry>> m_lastPublished;
};
