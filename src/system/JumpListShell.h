#pragma once

#include "platform/IJumpListShell.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// One server offered in the launcher list.
struct JumpListEntry
{
    QString Id;
    QString Name;
    bool operator==(const JumpListEntry& other) const = default;
};

// Publishes the recent servers as the program's launcher actions, on a thread
// of its own ("Pelagon Jump List").
class JumpListShell
{
public:
    using RemovedCallback = std::function<void(const QSet<QString>&)>;

    explicit JumpListShell(std::shared_ptr<IJumpListShell> shell);

    // Runs Publish on a new thread; the task carries its result or its error.
    QCoro::Task<QSet<QString>> PublishAsync(QList<JumpListEntry> entries, QString title, RemovedCallback onRemoved);
    // The ids of the links the user removed; onRemoved hears of them first, on
    // the calling thread. Throws JumpListShellError.
    QSet<QString> Publish(const QList<JumpListEntry>& entries, const QString& title, const RemovedCallback& onRemoved);

    static QSet<QString> ReadRemovedIds(const QStringList& removedArguments);
    static JumpListLink CreateLink(const JumpListEntry& entry);

    // Fixed at first use.
    static QString ExecutablePath();
    static QString ExecutableDirectory();
    static QString IconPath();

private:
    std::shared_ptr<IJumpListShell> m_shell;
};
