#include "viewmodels/PkexecElevation.h"

#include "platform/IDetachedLauncher.h"
#include "platform/IPrivilege.h"
#include "platform/IProcessWatch.h"
#include "viewmodels/ViewModelsLog.h"

#include <QDir>

#include <QCoroTimer>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {
// pkexec's codes for a dismissed prompt and for a user who is not authorized.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;
} // namespace

PkexecElevation::PkexecElevation(std::shared_ptr<IPrivilege> privilege, std::shared_ptr<IDetachedLauncher> launcher,
                                 std::shared_ptr<IProcessWatch> watch, QString executablePath)
    : m_privilege(std::move(privilege))
    , m_launcher(std::move(launcher))
    , m_watch(std::move(watch))
    , m_executablePath(std::move(executablePath))
{}

bool PkexecElevation::IsAdministrator() const
{
    return m_privilege && m_privilege->IsElevated();
}

QStringList PkexecElevation::BuildCommand(const QString& executablePath, const QStringList& arguments,
                                          const QProcessEnvironment& environment)
{
    if (executablePath.isEmpty() || !QDir::isAbsolutePath(executablePath))
        return {};
    QStringList command{QStringLiteral("pkexec"), QStringLiteral("env")};
    static const char* const display[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    for (const char* name : display) {
        const QString key = QString::fromLatin1(name);
        if (environment.contains(key))
            command << key + QLatin1Char('=') + environment.value(key);
    }
    // The user's own folders, resolved now: under pkexec HOME is root's.
    const QString home = environment.value(QStringLiteral("HOME"));
    auto folder = [&](const QString& key, const QString& fallback) {
        QString value = environment.value(key);
        if (value.isEmpty() || !QDir::isAbsolutePath(value))
            value = home.isEmpty() ? QString() : QDir(home).filePath(fallback);
        if (!value.isEmpty())
            command << key + QLatin1Char('=') + value;
    };
    folder(QStringLiteral("XDG_DATA_HOME"), QStringLiteral(".local/share"));
    folder(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(".config"));
    command << executablePath << arguments;
    return command;
}

std::optional<RelaunchOutcome> PkexecElevation::Judge(const ProcessSnapshot& first, const ProcessSnapshot& now)
{
    // Another start time under the same id: ours ended and someone else reaped it.
    const bool same = now.StartTime != 0 && (first.StartTime == 0 || now.StartTime == first.StartTime);
    if (same) {
        // pkexec becomes root only once the user is authorized, right before it runs
        // env, which runs the program. Before its own exec the child still bears our
        // name, so the name alone cannot tell.
        const bool authorized = now.RealUid == 0u;
        const bool onTheWay = now.Name == QLatin1String("pkexec") || now.Name == QLatin1String("env");
        if (authorized && !onTheWay)
            return RelaunchOutcome::Started;
        if (now.Alive)
            return std::nullopt;
        if (authorized)
            return RelaunchOutcome::Failed; // env could not run the program
    } else if (now.Alive && now.StartTime == 0) {
        return std::nullopt; // hidden from /proc, but our child still runs
    }
    if (!now.ExitCode || *now.ExitCode == kPkexecDismissed || *now.ExitCode == kPkexecNotAuthorized)
        return RelaunchOutcome::Declined;
    return RelaunchOutcome::Failed;
}

QCoro::Task<RelaunchOutcome> PkexecElevation::RelaunchElevatedAsync(const QStringList& arguments)
{
    const QStringList command = BuildCommand(m_executablePath, arguments, QProcessEnvironment::systemEnvironment());
    if (command.isEmpty() || !m_launcher || !m_watch) {
        qCWarning(lcViewModels) << "Elevated relaunch: no usable executable path";
        co_return RelaunchOutcome::Failed;
    }
    qint64 processId = 0;
    QString error;
    if (!m_launcher->StartDetachedChild(QStringLiteral("/usr/bin/pkexec"), command.mid(1), processId, error)) {
        qCWarning(lcViewModels) << "Elevated relaunch could not be started:" << error;
        co_return RelaunchOutcome::Failed;
    }
    // This object may go away while the prompt is open: the wait keeps its own copies.
    const std::shared_ptr<IProcessWatch> watch = m_watch;
    const std::function<bool()> stopWaiting = StopWaiting;
    const std::chrono::milliseconds interval = PollInterval;
    const ProcessSnapshot first = watch->Look(processId);
    ProcessSnapshot now = first;
    for (;;) {
        if (const std::optional<RelaunchOutcome> outcome = Judge(first, now)) {
            switch (*outcome) {
            case RelaunchOutcome::Started:
                qCInfo(lcViewModels) << "Elevated relaunch authorized; the elevated copy runs";
                break;
            case RelaunchOutcome::Declined:
                qCInfo(lcViewModels) << "Elevated relaunch declined at the password prompt (pkexec code"
                                     << (now.ExitCode ? *now.ExitCode : -1) << ")";
                break;
            case RelaunchOutcome::Failed:
                qCWarning(lcViewModels) << "Elevated relaunch failed: pkexec ended as" << now.Name << "with code"
                                        << (now.ExitCode ? *now.ExitCode : -1);
                break;
            }
            co_return *outcome;
        }
        if (stopWaiting && stopWaiting()) {
            qCInfo(lcViewModels) << "The program is ending: no longer waiting for the password prompt";
            co_return RelaunchOutcome::Declined;
        }
        co_await QCoro::sleepFor(interval);
        now = watch->Look(processId);
    }
}

void PkexecElevation::StartExitWatchdog(int milliseconds)
{
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        // The orderly exit hung: end the process without running anything more.
        ::_exit(0);
    }).detach();
}
