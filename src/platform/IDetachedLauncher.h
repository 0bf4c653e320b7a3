#pragma once

#include <QString>
#include <QStringList>

// Starts a program that must outlive this one (the updater): in a session of its
// own, not a child anyone waits for, with standard input and output on /dev/null.
// The program is named by path and gets its arguments as a vector; nothing passes
// through a shell or a PATH lookup.
class IDetachedLauncher
{
public:
    virtual ~IDetachedLauncher() = default;

    // True once the program runs; otherwise false with the reason in error (the
    // program's file missing or not executable included).
    virtual bool StartDetached(const QString& program, const QStringList& arguments, QString& error) = 0;

    // The same, but the program stays a child of this process, so that it knows
    // this process as its parent, and its id is given back for IProcessWatch.
    // For a program that acts on behalf of its parent: pkexec asks for the rights
    // of the process that started it and refuses an orphan, so this process must
    // outlive the password prompt. Once this process ends, the program goes on
    // like any orphan.
    virtual bool StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error) = 0;
};
