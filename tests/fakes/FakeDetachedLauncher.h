#pragma once

#include "platform/IDetachedLauncher.h"

#include <QList>
#include <QString>
#include <QStringList>

// Records what would have been started detached.
class FakeDetachedLauncher : public IDetachedLauncher
{
public:
    struct Call
    {
        QString Program;
        QStringList Arguments;
    };

    bool StartDetached(const QString& program, const QStringList& arguments, QString& error) override;
    bool StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error) override;

    QList<Call> Calls;
    // When not empty, every start fails with this text.
    QString FailWith;
    // The id a started child gets.
    qint64 ChildProcessId = 4242;
};
