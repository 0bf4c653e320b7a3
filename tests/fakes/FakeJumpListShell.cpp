#include "fakes/FakeJumpListShell.h"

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
    return ListSession{MaxSlots, RemovedArguments};
}

void FakeJumpListShell::CommitList(const QString& categoryTitle, const QList<JumpListLink>& links)
{
    if (FailCommit)
        throw JumpListShellError("commit failed");
    QMutexLocker lock(&m_mutex);
    m_published.append(Publication{categoryTitle, links});
}

void FakeJumpListShell::AbortList()
{
    QMutexLocker lock(&m_mutex);
    ++m_aborts;
}
