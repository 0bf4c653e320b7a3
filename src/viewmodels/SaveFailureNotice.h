#pragma once

#include "viewmodels/AsyncTasks.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class IDialogService;

// Tells the user that a change of theirs was not stored. Every save of the
// user's data reports its outcome here (the settings store does so for all its
// saves), whether or not the caller of the save looks at a failure: many save
// in the background and go on. One error dialog is shown per burst of
// failures: none while one is open, and none again until a save has worked
// since, so a full disk under a busy session shows one message, not one a save.
class SaveFailureNotice : public QObject
{
    Q_OBJECT
public:
    explicit SaveFailureNotice(std::shared_ptr<IDialogService> dialogs, QObject* parent = nullptr);

    // The outcome of one save of `path`: the error's text, or nothing when it
    // worked. Any thread; taken up in this object's thread.
    void Report(const QString& path, const std::optional<QString>& failure);

private:
    void take(const QString& path, const std::optional<QString>& failure);
    QCoro::Task<void> tell(QString title, QString message);

    std::shared_ptr<IDialogService> m_dialogs;
    // A failure was shown and no save has worked since.
    bool m_told = false;
    bool m_open = false;
    AsyncTasks::Lifetime m_lifetime;
};
