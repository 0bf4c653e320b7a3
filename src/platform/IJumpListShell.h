#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// One launcher action offered by the desktop for the program.
struct JumpListLink
{
    QString Title;
    QString Path; // the executable
    QString WorkingDirectory;
    QString Arguments; // one command-line argument
    QString IconPath;
};

// A failure of the desktop's launcher list.
class JumpListShellError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The launcher list of the program (recent servers). A publication is
// BeginList, then CommitList or AbortList. Failures throw JumpListShellError.
class IJumpListShell
{
public:
    virtual ~IJumpListShell() = default;

    struct ListSession
    {
        int MaxSlots = 0;
        // The argument texts of links the user removed from the list.
        QStringList RemovedArguments;
    };

    virtual ListSession BeginList() = 0;
    // Replaces the list with one category holding these links (none: no category).
    virtual void CommitList(const QString& categoryTitle, const QList<JumpListLink>& links) = 0;
    virtual void AbortList() = 0;
};
