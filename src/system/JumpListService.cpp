/*
 * Keeps the recent-connections file, the history in memory and the published launcher list in
 * step. A refresh takes the gate, loads the history if none is held, merges in the connected
 * server and commits: file first, launcher second. Links the user removed are reported by the
 * shell in the middle of a publish, and a callback strips them from the history and the file
 * before new links go out. Errors inside a refresh are logged and end it.
 */
#include "system/JumpListService.h"

#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "storage/FileText.h"
#include "storage/RecentConnectionHistory.h"
#include "system/Loc.h"
#include "system/SystemLog.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <exception>
#include <stdexcept>

JumpListService::JumpListService(std::shared_ptr<IJumpListShell> shell) : m_shell(std::move(shell))
{}

// A missing file counts as an empty history, but an unreadable or malformed one gives nullopt. The
// difference matters: the refresh stops on nullopt and so does not overwrite a file it could not
// read.
QCoro::Task<std::optional<QStringList>> JumpListService::loadHistoryAsync()
{
    auto work = []() -> std::optional<QStringList> {
        QStringList loaded;
        const QString path = AppPaths::RecentConnectionsFile();
        if (!QFileInfo::exists(path))
            return loaded;
        QByteArray bytes;
        try {
            bytes = FileText::ReadAllBytes(path, FileText::MaxSmallFileBytes);
        } catch (const std::exception& e) {
            qCWarning(lcSystem).noquote() << "Cannot open the recent-connections file:" << e.what();
            return std::nullopt;
        }
        const auto read = AppJsonSerializerContext::ReadStringList(bytes);
        if (!read.Ok()) {
            qCWarning(lcSystem) << "Cannot read the recent-connections file:" << read.Error;
            return std::nullopt;
        }
        if (read.Value) {
            for (const NullableString& id : *read.Value)
                loaded.append(id.value_or(QString()));
        }
        return loaded;
    };
    co_return co_await BlockingIo::Run(std::move(work));
}

QByteArray JumpListService::Serialise(const QStringList& list)
{
    QList<NullableString> values;
    for (const QString& id : list)
        values.append(id);
    return AppJsonSerializerContext::Write(values);
}

QCoro::Task<void> JumpListService::SaveAsync(QStringList list)
{
    // The list is serialised here, before the hand-over, so the worker owns its bytes and touches
    // no member of the service.
    auto work = [bytes = Serialise(list)] {
        AppPaths::CreatePrivateDirectory(AppPaths::DataDirectory());
        AtomicFile::WriteAllBytes(AppPaths::RecentConnectionsFile(), bytes);
    };
    co_await BlockingIo::Run(std::move(work));
}

void JumpListService::PersistShellRemovals(const QSet<QString>& removed)
{
    // Runs on the publishing thread while the refresh that started it holds the
    // gate, so the history is not touched anywhere else meanwhile.
    const QStringList updated = RecentConnectionHistory::Remove(m_history.value_or(QStringList()), removed);
    AppPaths::CreatePrivateDirectory(AppPaths::DataDirectory());
    AtomicFile::WriteAllBytes(AppPaths::RecentConnectionsFile(), Serialise(updated));
    // Assigned only after the write has succeeded. If the write throws, memory keeps the former
    // list and the error travels through Publish, which aborts the launcher list, back to the
    // refresh.
    m_history = updated;
}

// Returns the ids the shell reported as removed; the set is also empty when nothing needed
// publishing. The caller must hold the gate, since the history is read and replaced across
// suspensions.
QCoro::Task<QSet<QString>> JumpListService::CommitAsync(QStringList list, QHash<QString, JumpListEntry> entries, bool force)
{
    if (!m_history || *m_history != list)
        co_await SaveAsync(list);
    // Must come before publishing: the removal callback works on m_history and would otherwise
    // strip ids from the older list and save that.
    m_history = list;
    QList<JumpListEntry> items;
    for (const QString& id : list)
        items.append(entries.value(id));
    // Items compare by id and name, so renaming a server republishes the list although its ids are
    // unchanged.
    if (!force && m_lastPublished && *m_lastPublished == items)
        co_return QSet<QString>();
    const QSet<QString> removed = co_await m_shell.PublishAsync(items, Loc::GetString(QStringLiteral("JumpList_Recent")),
                                                                [this](const QSet<QString>& ids) { PersistShellRemovals(ids); });
    // After a removal the launcher shows less than items holds: A, B, C with B removed shows A and
    // C. Forgetting the last list makes the next commit publish again.
    if (removed.isEmpty())
        m_lastPublished = items;
    else
        m_lastPublished.reset();
    co_return removed;
}

QCoro::Task<void> JumpListService::RefreshAsync(QList<std::shared_ptr<ServerEntry>> servers, NullableString connectedId)
{
    // Counted before waiting for the gate, so a queued refresh counts as refreshing too. The guard
    // lowers the count on each way out, the early return included.
    ++m_refreshing;
    const auto ended = qScopeGuard([this] { --m_refreshing; });
    auto gate = co_await m_gate.lockAsync();

    try {
        if (!m_history) {
            std::optional<QStringList> loaded = co_await loadHistoryAsync();
            if (!loaded)
                co_return; // the next refresh tries again
            m_history = std::move(loaded);
        }
        // Only servers the history or the new connection names can be listed:
        // a list of tens of thousands is not hashed whole for a handful of links.
        QSet<QString> wanted(m_history->cbegin(), m_history->cend());
        if (connectedId)
            wanted.insert(*connectedId);
        QHash<QString, JumpListEntry> entries;
        QSet<QString> knownIds;
        // With nothing wanted (no history yet, nothing connected) no id needs hashing.
        if (!wanted.isEmpty()) {
            for (const auto& server : servers) {
                // Skips null servers and ids already taken; when two servers share an id, the
                // first one supplies the name.
                if (!server || !wanted.contains(server->Id()) || entries.contains(server->Id()))
                    continue;
                entries.insert(server->Id(), JumpListEntry{server->Id(), server->Name().value_or(QString())});
                knownIds.insert(server->Id());
            }
        }
        // A new connection publishes even if the items are unchanged, because removals by the user
        // are learned only during a publish.
        const bool force = connectedId.has_value();
        QStringList list = RecentConnectionHistory::Update(*m_history, knownIds, connectedId);
        const QSet<QString> removed = co_await CommitAsync(list, entries, force);
        if (connectedId && removed.contains(*connectedId)) {
            // The server just connected to goes back on top although the user
            // had removed its link.
            list = RecentConnectionHistory::Update(*m_history, knownIds, connectedId);
            // The callback has already taken the id out of m_history. With history B, A and a
            // connection to A, the first commit saves A, B, the removal leaves B, and this one
            // saves and publishes A, B again. Removals it reports are not examined, so there is
            // one retry at most.
            co_await CommitAsync(list, entries, true);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "Launcher list refresh failed:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "Launcher list refresh failed: unknown error";
    }
}
