#pragma once

#include "platform/IJumpListShell.h"

// The program's desktop entry in $XDG_DATA_HOME/applications, whose Actions
// are the launcher's quick list (right-click menu of the dock or panel icon).
// Desktops offer no way to remove one action, so nothing is ever reported as
// removed by the user.
class LinuxJumpListShell : public IJumpListShell
{
public:
    static constexpr int kMaxSlots = 10;
    // The entry's file name without ".desktop"; the program names its windows
    // after it so that desktops tie them to this entry.
    static const QString DesktopFileName;

    // executablePath: the program the entry itself starts (empty: this process's).
    explicit LinuxJumpListShell(QString executablePath = {});

    ListSession BeginList() override;
    void CommitList(const QString& categoryTitle, const QList<JumpListLink>& links) override;
    void AbortList() override;

    QString FilePath() const;
    // The whole desktop entry text for these links.
    QByteArray BuildEntry(const QList<JumpListLink>& links) const;

private:
    QString m_executablePath;
};
