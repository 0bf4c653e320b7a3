/*
 * Plays the jump list in memory: BeginList hands out the slot count with the pending removals,
 * CommitList stores what was published, and AbortList only counts. These methods and the getters
 * share one mutex, and the getters return copies.
 */
#include "fakes/FakeJumpListShell.h"

#include <QThread>

QList<FakeJumpListShell::Publication> FakeJumpListShell::Published() const
{
    QMutexLocker lock(&m_mutex);
    return m_published;
}

int FakeJumpListShell::AbortCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_aborts;
}

IJumpListShell::ListSession FakeJumpListShell::BeginList()
{
    if (FailBegin)
        throw JumpListShellError("begin failed");
    QMutexLocker lock(&m_mutex);
    ListSession session{MaxSlots, RemovedArguments};
    // Cleared under the same lock that read it; a begin that throws leaves the removals for the
    // next one.
    RemovedArguments.clear();
    return session;
}

void FakeJumpListShell::CommitList(const QString& categoryTitle, const QList<JumpListLink>& links)
{
    if (FailCommit)
        throw JumpListShellError("commit failed");
    QMutexLocker lock(&m_mutex);
    m_published.append(Publication{categoryTitle, links, QThread::currentThread()->objectName()});
}

void FakeJumpListShell::AbortList()
{
    QMutexLocker lock(&m_mutex);
    ++m_aborts;
}
