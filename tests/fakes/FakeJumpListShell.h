#pragma once

#include "platform/IJumpListShell.h"

#include <QMutex>

// Keeps what was published; the arguments in RemovedArguments play the links
// the user removed.
class FakeJumpListShell : public IJumpListShell
{
public:
    struct Publication
    {
        QString Title;
        QList<JumpListLink> Links;
    };

    int MaxSlots = 10;
    QStringList RemovedArguments;
    bool FailCommit = false;
    bool FailBegin = false;

    QList<Publication> Published() const;
    int AbortCount() const;

    ListSession BeginList() override;
    void CommitList(const QString& categoryTitle, const QList<JumpListLink>& links) override;
    void AbortList() override;

private:
    mutable QMutex m_mutex;
    QList<Publication> m_published;
    int m_aborts = 0;
};
