/*
 * Turns recent servers into launcher links that start this program with a server id, and commits
 * them in one shell session. PublishAsync runs Publish on a new thread and passes the outcome back
 * through a future. Publish opens the session, reports the links the user removed, then commits
 * what is left or aborts. CreateLink and ReadRemovedIds share the argument format of
 * JumpListRequest, which is how a removed link is traced back to its server.
 */
#include "system/JumpListShell.h"

#include "system/JumpListRequest.h"
#include "system/SystemLog.h"
#include "util/TextRules.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFileInfo>
#include <QPromise>
#include <QThread>

#include <exception>

namespace {
struct ShellPaths
{
    QString Executable;
    QString Directory;
    QString Icon;
};

const ShellPaths& Paths()
{
    // Never destroyed: a publish runs on a thread of its own, which may still
    // read these while the process exits.
    static const ShellPaths* const paths = [] {
        auto* p = new ShellPaths;
        // Evaluated once, at the first call. If no application object exists by then, the
        // executable and directory stay empty for the life of the process.
        p->Executable = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
        p->Directory = p->Executable.isEmpty() ? QString() : QFileInfo(p->Executable).absolutePath();
        p->Icon = p->Directory + QStringLiteral("/Assets/Icons/output.ico");
        return p;
    }();
    return *paths;
}
} // namespace

JumpListShell::JumpListShell(std::shared_ptr<IJumpListShell> shell) : m_shell(std::move(shell))
{
    Q_ASSERT(m_shell);
}

QString JumpListShell::ExecutablePath()
{
    return Paths().Executable;
}

QString JumpListShell::ExecutableDirectory()
{
    return Paths().Directory;
}

QString JumpListShell::IconPath()
{
    return Paths().Icon;
}

QSet<QString> JumpListShell::ReadRemovedIds(const QStringList& removedArguments)
{
    QSet<QString> ids;
    for (const QString& arguments : removedArguments) {
        // Each argument is parsed in a list of its own, because Parse treats two matches in one
        // list as malformed. Unrelated arguments are skipped; a malformed request adds the empty
        // id.
        const auto request = JumpListRequest::Parse({arguments});
        if (request)
            ids.insert(request->ServerId.value_or(QString()));
    }
    return ids;
}

JumpListLink JumpListShell::CreateLink(const JumpListEntry& entry)
{
    JumpListLink link;
    link.Path = ExecutablePath();
    link.WorkingDirectory = ExecutableDirectory();
    link.Arguments = JumpListRequest(entry.Id).ToArguments();
    link.IconPath = IconPath();
    // A name of nothing but white space would leave the link without visible text.
    link.Title = TextRules::IsNullOrWhiteSpace(entry.Name) ? QStringLiteral("Pelagon") : entry.Name;
    return link;
}

QSet<QString> JumpListShell::Publish(const QList<JumpListEntry>& entries, const QString& title, const RemovedCallback& onRemoved)
{
    // Stands outside the try block: if opening the session fails, there is no list to abort.
    const IJumpListShell::ListSession session = m_shell->BeginList();
    try {
        const QSet<QString> removedIds = ReadRemovedIds(session.RemovedArguments);
        // Runs before any link is built. If the callback throws, for example because the history
        // could not be saved, the list is aborted and not committed.
        if (!removedIds.isEmpty() && onRemoved)
            onRemoved(removedIds);
        QList<JumpListLink> links;
        for (const JumpListEntry& entry : entries) {
            // Counts links made, not entries seen, so a removed entry takes no slot: with two
            // slots and A, B, C where B was removed, A and C are listed.
            if (links.size() >= session.MaxSlots)
                break;
            if (removedIds.contains(entry.Id))
                continue;
            links.append(CreateLink(entry));
        }
        m_shell->CommitList(title, links);
        return removedIds;
    } catch (...) {
        // A failing abort is only logged, so that the error which led here is the one rethrown.
        try {
            m_shell->AbortList();
        } catch (const std::exception& e) {
            qCWarning(lcSystem) << "Cannot abort the launcher list:" << e.what();
        } catch (...) {
            qCWarning(lcSystem) << "Cannot abort the launcher list: unknown error";
        }
        throw;
    }
}

QCoro::Task<QSet<QString>> JumpListShell::PublishAsync(QList<JumpListEntry> entries, QString title, RemovedCallback onRemoved)
{
    auto promise = std::make_shared<QPromise<QSet<QString>>>();
    QFuture<QSet<QString>> future = promise->future();
    promise->start();
    // The thread holds the shell itself, not this object, which may therefore go away first.
    // Whatever onRemoved captures must stay valid until the thread is done, since the callback
    // runs there.
    std::shared_ptr<IJumpListShell> shell = m_shell;
    QThread* thread
        = QThread::create([shell, promise, entries = std::move(entries), title = std::move(title), onRemoved = std::move(onRemoved)] {
              try {
                  promise->addResult(JumpListShell(shell).Publish(entries, title, onRemoved));
              } catch (...) {
                  promise->setException(std::current_exception());
              }
              // Needed after a result and after an exception alike; without it the coroutine
              // awaiting the future would not resume.
              promise->finish();
          });
    thread->setObjectName(QStringLiteral("Pelagon Jump List"));
    // Nothing joins the thread or keeps its pointer, so the object arranges its own deletion once
    // it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    co_return co_await future;
}
