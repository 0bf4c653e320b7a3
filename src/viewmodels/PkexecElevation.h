#pragma once

#include "viewmodels/IElevation.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

class IDetachedLauncher;
class IPrivilege;

// Administrator rights on Linux: root or CAP_NET_ADMIN, and the relaunch through
// pkexec. pkexec clears the environment, so the variables the elevated copy needs
// to reach the user's display and to work on the user's own data and settings are
// passed through env, each as one argument; nothing goes through a shell.
class PkexecElevation : public IElevation
{
public:
    PkexecElevation(std::shared_ptr<IPrivilege> privilege, std::shared_ptr<IDetachedLauncher> launcher, QString executablePath);

    bool IsAdministrator() const override;
    bool RelaunchElevated(const QStringList& arguments) override;
    void StartExitWatchdog(int milliseconds) override;

    // The program and argument vector of the relaunch: "pkexec", then "env", the
    // passed variables as NAME=VALUE, the absolute executable path and the arguments.
    // Empty when the executable path is empty or not absolute.
    static QStringList BuildCommand(const QString& executablePath, const QStringList& arguments, const QProcessEnvironment& environment);

private:
    std::shared_ptr<IPrivilege> m_privilege;
    std::shared_ptr<IDetachedLauncher> m_launcher;
    QString m_executablePath;
};
