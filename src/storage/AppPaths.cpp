/*
 * Works out two root folders, one for the user's data and one for the installed files, and builds
 * the other paths from them. Both roots are computed together on first use and kept in one
 * mutex-guarded object, so later changes to the environment have no effect. The two setters for
 * tests store an override and clear the computed flag, which makes the next path call compute both
 * again. The path calls create nothing on disk; CreatePrivateDirectory does that for the path it
 * is given.
 */
#include "storage/AppPaths.h"

#include "storage/FolderOwner.h"
#include "storage/IoError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Roots
{
    std::mutex lock;
    bool computed = false;
    QString data;
    QString install;
    QString dataOverride;
    QString installOverride;
};

Roots& roots()
{
    // A local static is built on first use and only once, even with several threads, so paths can
    // be asked for during static initialisation too.
    static Roots r;
    return r;
}

QString defaultDataDirectory()
{
    // XDG: an unset or relative XDG_DATA_HOME is ignored.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        // With HOME set to /home/user the result is /home/user/.local/share/Pelagon.
        const QString home = qEnvironmentVariable("HOME", QDir::homePath());
        base = home.isEmpty() ? QString() : AppPaths::Combine(home, QStringLiteral(".local/share"));
    }
    if (base.isEmpty())
        return QStringLiteral("Pelagon");
    return AppPaths::Combine(base, QStringLiteral("Pelagon"));
}

QString defaultInstallDirectory()
{
    // applicationDirPath needs an application object. Before there is one, the link /proc/self/exe
    // is resolved, and canonicalPath gives the folder of its target.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The caller must hold r.lock, since the fields are read and written here without locking.
void ensureComputed(Roots& r)
{
    if (r.computed)
        return;
    r.data = r.dataOverride.isEmpty() ? defaultDataDirectory() : r.dataOverride;
    r.install = r.installOverride.isEmpty() ? defaultInstallDirectory() : r.installOverride;
    r.computed = true;
}

QString dataRoot()
{
    Roots& r = roots();
    std::lock_guard guard(r.lock);
    ensureComputed(r);
    return r.data;
}

QString installRoot()
{
    Roots& r = roots();
    std::lock_guard guard(r.lock);
    ensureComputed(r);
    return r.install;
}

} // namespace

QString AppPaths::Combine(const QString& left, const QString& right)
{
    if (left.isEmpty())
        return right;
    if (left.endsWith(QLatin1Char('/')))
        return left + right;
    return left + QLatin1Char('/') + right;
}

QString AppPaths::DataDirectory()
{
    return dataRoot();
}
QString AppPaths::UpdatesDirectory()
{
    return Combine(dataRoot(), QStringLiteral("Updates"));
}
QString AppPaths::SettingsFile()
{
    return Combine(dataRoot(), QStringLiteral("settings.json"));
}
QString AppPaths::RecentConnectionsFile()
{
    return Combine(dataRoot(), QStringLiteral("recent-connections.json"));
}
QString AppPaths::ProfilesDirectory()
{
    return Combine(dataRoot(), QStringLiteral("profiles"));
}
QString AppPaths::TunProfileFile()
{
    return Combine(ProfilesDirectory(), QStringLiteral("tun.json"));
}
QString AppPaths::ProxyProfileFile()
{
    return Combine(ProfilesDirectory(), QStringLiteral("proxy.json"));
}
QString AppPaths::XrayConfigFile()
{
    return Combine(dataRoot(), QStringLiteral("xray_config.json"));
}
QString AppPaths::XrayConfigPreviewFile()
{
    return Combine(dataRoot(), QStringLiteral("xray_config.preview.json"));
}
QString AppPaths::SpeedtestConfigFile()
{
    return Combine(dataRoot(), QStringLiteral("xray_speedtest.json"));
}
QString AppPaths::LifecycleLogFile()
{
    return Combine(dataRoot(), QStringLiteral("lifecycle.log"));
}
QString AppPaths::LifecycleOldLogFile()
{
    return Combine(dataRoot(), QStringLiteral("lifecycle.old.log"));
}

QString AppPaths::InstallDirectory()
{
    return installRoot();
}
QString AppPaths::EngineDirectory()
{
    return Combine(installRoot(), QStringLiteral("Assets/engine"));
}
QString AppPaths::XrayExecutable()
{
    return Combine(EngineDirectory(), QStringLiteral("xray"));
}
QString AppPaths::RulesDirectory()
{
    return Combine(installRoot(), QStringLiteral("Assets/rules"));
}

void AppPaths::CreatePrivateDirectory(const QString& path)
{
    // The path is made absolute and free of ".." first, because the walk below goes up one name at
    // a time.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the first missing ancestor so that exactly the folders we
    // create get the owner-only mode; existing parents keep theirs.
    QStringList missing;
    QString current = absolute;
    while (!current.isEmpty() && !QFileInfo(current).exists()) {
        // Prepending puts parents before children: if only /a exists, /a/b/c gives /a/b and then
        // /a/b/c, the order mkdir needs.
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root folder is its own parent, so this ends the walk.
        if (parent == current)
            break;
        current = parent;
    }
    if (missing.isEmpty()) {
        if (!QFileInfo(absolute).isDir())
            throw IoError(IoError::Kind::AlreadyExists, QStringLiteral("'%1' exists and is not a folder").arg(absolute));
        return;
    }
    for (const QString& dir : missing) {
        const QByteArray native = QFile::encodeName(dir);
        // The mode is given at creation, so the folder is at no moment open to others; the umask
        // can only take bits away.
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST)
                throw IoError::FromErrno(errno, QStringLiteral("Creating folder"), dir);
            continue; // made by someone else meanwhile: not ours to change
        }
        // A root process creates the user's folders for the user.
        FolderOwner::ApplyToPath(dir);
    }
}

void AppPaths::SetInstallDirectoryForTesting(const QString& path)
{
    Roots& r = roots();
    std::lock_guard guard(r.lock);
    r.installOverride = path;
    // Without this the next call would go on returning the root computed earlier.
    r.computed = false;
}

void AppPaths::SetDataDirectoryForTesting(const QString& path)
{
    Roots& r = roots();
    std::lock_guard guard(r.lock);
    r.dataOverride = path;
    r.computed = false;
}
