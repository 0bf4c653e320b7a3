/*
 * Turns a program path and its arguments into a C argument vector and launches it in a new session
 * with its standard streams on the null device. Both public calls go through start() and differ
 * only in the orphan flag, which also decides whether a process id comes back. A failure is logged
 * and its text handed to the caller.
 */
#include "platform/linux/LinuxDetachedLauncher.h"

#include "platform/PlatformLog.h"
#include "util/posix/ChildLaunch.h"

#include <QFile>

#include <cstring>

#include <vector>

bool LinuxDetachedLauncher::StartDetached(const QString& program, const QStringList& arguments, QString& error)
{
    // An orphaned program reports no process id, so this only fills the parameter and stays 0.
    qint64 ignored = 0;
    return start(program, arguments, true, ignored, error);
}

bool LinuxDetachedLauncher::StartDetachedChild(const QString& program, const QStringList& arguments, qint64& processId, QString& error)
{
    return start(program, arguments, false, processId, error);
}

bool LinuxDetachedLauncher::start(const QString& program, const QStringList& arguments, bool orphan, qint64& processId, QString& error)
{
    processId = 0;
    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty() || !path.startsWith('/')) {
        error = QStringLiteral("The program path is not absolute: %1").arg(program);
        qCWarning(lcPlatform) << error;
        return false;
    }
    std::vector<QByteArray> storage;
    storage.reserve(size_t(arguments.size()) + 1);
    storage.push_back(path);
    for (const QString& a : arguments)
        storage.push_back(QFile::encodeName(a));
    // These pointers refer into storage, which must be complete before the loop and outlive the
    // launch. For /bin/ls with -l the vector is "/bin/ls", "-l", null.
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    ChildLaunch::Options options;
    options.NewSession = true;
    options.Orphan = orphan;
    options.DefaultSignals = true;
    options.Stdio = ChildLaunch::Streams::NullAll;
    const ChildLaunch::Result started = ChildLaunch::Start(path.constData(), argv.data(), options);
    if (started.Error != 0) {
        error = QStringLiteral("Cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(started.Error)));
        qCWarning(lcPlatform) << error;
        return false;
    }
    if (started.LauncherFailed) {
        error = QStringLiteral("Cannot start %1: the launching process failed").arg(program);
        qCWarning(lcPlatform) << error;
        return false;
    }
    if (!orphan)
        processId = started.Pid;
    return true;
}
