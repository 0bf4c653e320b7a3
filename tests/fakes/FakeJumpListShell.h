#pragma once

#include "platform/IJumpListShell.h"

#include <QMutex>

// Keeps what was published; the arguments in RemovedArguments play the links
// the user removed, each reported once (by the next BeginList).
class FakeJumpListShell : public IJumpListShell
{
public:
    struct Publication
    {
        QString Title;
        QList<JumpListLink> Links;
        QString ThreadName; // of the thread that committed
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
