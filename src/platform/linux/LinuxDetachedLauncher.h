#pragma once

#include "platform/IDetachedLauncher.h"

// fork, setsid, fork again and exec: the program is re-parented to init, shares
// neither our session nor our process group, and is never killed with us. The
// child form leaves out the second fork.
class LinuxDetachedLauncher : public IDetachedLauncher
{
public:
    bool StartDetached(const QString& program, const QStringList& arguments, QString& error) override;
    bool StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error) override;

private:
    static bool start(const QString& program, const QStringList& arguments, bool orphan, qint64& processId, QString& error);
};
