#include "viewmodels/PkexecElevation.h"

#include "platform/IDetachedLauncher.h"
#include "platform/IPrivilege.h"
#include "viewmodels/ViewModelsLog.h"

#include <QDir>

#include <chrono>
#include <thread>
#include <unistd.h>

PkexecElevation::PkexecElevation(std::shared_ptr<IPrivilege> privilege, std::shared_ptr<IDetachedLauncher> launcher, QString executablePath)
    : m_privilege(std::move(privilege))
    , m_launcher(std::move(launcher))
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

bool PkexecElevation::RelaunchElevated(const QStringList& arguments)
{
    const QStringList command = BuildCommand(m_executablePath, arguments, QProcessEnvironment::systemEnvironment());
    if (command.isEmpty() || !m_launcher) {
        qCWarning(lcViewModels) << "Elevated relaunch: no usable executable path";
        return false;
    }
    QString error;
    if (!m_launcher->StartDetached(QStringLiteral("/usr/bin/pkexec"), command.mid(1), error)) {
        qCWarning(lcViewModels) << "Elevated relaunch could not be started:" << error;
        return false;
    }
    return true;
}

void PkexecElevation::StartExitWatchdog(int milliseconds)
{
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        // The orderly exit hung: end the process without running anything more.
        ::_exit(0);
    }).detach();
}
