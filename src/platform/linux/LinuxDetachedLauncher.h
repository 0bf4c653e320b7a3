#pragma once

#include "platform/IDetachedLauncher.h"

// fork, setsid, fork again and exec: the program is re-parented to init, shares
// neither our session nor our process group, and is never killed with us.
class LinuxDetachedLauncher : public IDetachedLauncher
{
public:
    bool StartDetached(const QString& program, const QStringList& arguments, QString& error) override;
};
