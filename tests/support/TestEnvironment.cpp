/*
 * Moves the test process onto a temporary folder tree by rewriting its own environment variables,
 * builds a similar environment for programs it starts, and reads or compares test data files. The
 * tree belongs to a function-local static, so it lasts until the process exits and is removed
 * then. Child environments start from the current process environment, so what Isolate() set, such
 * as the bus addresses, carries over unless it is replaced.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir>& rootDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}
} // namespace

namespace TestEnvironment {

void Isolate()
{
    auto& dir = rootDir();
    // A second call makes a new tree and deletes the old one, so paths taken from Root() before it
    // go stale.
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelagon-test-XXXXXX"));
    // Going on without a tree would leave the tests on the real home folder.
    if (!dir->isValid())
        std::abort();
    const QString root = dir->path();
    const char* const subdirs[] = {"home", "data", "config", "cache", "runtime", "state"};
    for (const char* s : subdirs)
        QDir(root).mkpath(QString::fromLatin1(s));
    // XDG requires the runtime folder to be accessible to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", root + QStringLiteral("/home"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    setEnv("XDG_STATE_HOME", root + QStringLiteral("/state"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    // The keyfile backend stores settings below XDG_CONFIG_HOME, where dconf would need the
    // session bus.
    setEnv("GSETTINGS_BACKEND", QStringLiteral("keyfile"));
    setEnv("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
    // No test may talk to a real session or system bus.
    setEnv("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-bus"));
    // Clearing the variable would not do: clients then fall back to the standard system bus
    // socket.
    setEnv("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-system-bus"));
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    setEnv("XDG_CURRENT_DESKTOP", QStringLiteral("GNOME"));
}

QString Root()
{
    // Empty until Isolate() has run.
    return rootDir() ? rootDir()->path() : QString();
}

QByteArray ReadDataIn(const QString& dataDir, const QString& relativePath)
{
    QFile f(dataDir + u'/' + relativePath);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing test data " << relativePath.toStdString();
        return {};
    }
    return f.readAll();
}

QString CompareGoldenIn(const QString& dataDir, const QByteArray& actual, const QString& relativePath)
{
    const QString path = dataDir + u'/' + relativePath;
    // Unset or non-numeric values read as 0 and compare as usual. A rewrite returns the empty
    // string, so the calling test sees a match.
    if (qEnvironmentVariableIntValue("PELAGON_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write golden ") + path;
        out.write(actual);
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + path;
    const QByteArray expected = f.readAll();
    if (expected == actual)
        return {};
    // For "abcd" against "abXd" this stops at 2; when one side is a prefix of the other it stops
    // at the shorter length.
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    // Up to 60 bytes of context precede the difference: at byte 100 the excerpts start at 40, at
    // byte 20 they start at 0.
    const qsizetype from = std::max<qsizetype>(0, i - 60);
    return QStringLiteral("differs from %1 at byte %2\nexpected: ...%3\nactual:   ...%4")
        .arg(relativePath)
        .arg(i)
        .arg(QString::fromUtf8(expected.mid(from, 160)))
        .arg(QString::fromUtf8(actual.mid(from, 160)));
}

} // namespace TestEnvironment

QProcessEnvironment TestEnvironment::ProgramEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        // Each folder is named after its variable, for example XDG_DATA_HOME directly below home.
        const QString folder = QDir(home).filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pelagon.app.info=true"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}
