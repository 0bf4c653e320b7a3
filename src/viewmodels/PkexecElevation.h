#pragma once

#include "viewmodels/IElevation.h"

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class IDetachedLauncher;
class IPrivilege;
class IProcessWatch;
struct ProcessSnapshot;

// Administrator rights on Linux: root or CAP_NET_ADMIN, and the relaunch through
// pkexec. pkexec clears the environment, so the variables the elevated copy needs
// to reach the user's display and to work on the user's own data and settings are
// passed through env, each as one argument; nothing goes through a shell.
//
// pkexec asks on behalf of the process that started it and runs the program in
// its own place once the user is authorized, so it is started as our child and
// watched: it turns into root before it runs the program, and it ends by itself
// when the prompt is dismissed. The wait looks at it on a timer.
class PkexecElevation : public IElevation
{
public:
    PkexecElevation(std::shared_ptr<IPrivilege> privilege, std::shared_ptr<IDetachedLauncher> launcher,
                    std::shared_ptr<IProcessWatch> watch, QString executablePath);

    bool IsAdministrator() const override;
    QCoro::Task<RelaunchOutcome> RelaunchElevatedAsync(const QStringList& arguments) override;
    void StartExitWatchdog(int milliseconds) override;

    // Asked between two looks; true ends the wait with Declined (the program is
    // ending by another road and the prompt no longer matters).
    std::function<bool()> StopWaiting;
    std::chrono::milliseconds PollInterval{100};

    // The program and argument vector of the relaunch: "pkexec", then "env", the
    // passed variables as NAME=VALUE, the absolute executable path and the arguments.
    // Empty when the executable path is empty or not absolute.
    static QStringList BuildCommand(const QString& executablePath, const QStringList& arguments, const QProcessEnvironment& environment);

    // What the pkexec process seen at start (`first`) and now tells: none while the
    // prompt is open or the program is on its way.
    static std::optional<RelaunchOutcome> Judge(const ProcessSnapshot& first, const ProcessSnapshot& now);

private:
    std::shared_ptr<IPrivilege> m_privilege;
    std::shared_ptr<IDetachedLauncher> m_launcher;
    std::shared_ptr<IProcessWatch> m_watch;
    QString m_executablePath;
};
