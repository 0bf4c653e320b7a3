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
};
