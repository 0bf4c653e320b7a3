#include "fakes/TestPrograms.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// App::Restart in a program of our own (test-programs/pelagon_restart_app):
// the clean-up runs once with the restart's line and the TUN flag, the single
// instance is given up before the new process starts, the new process gets no
// arguments (an argument vector, no shell) and the old one ends with code 0.
TEST(RestartTest, CleansUpReleasesTheInstanceThenStartsAFreshCopyWithNoArguments)
{
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("report.txt"));
    auto report = [&reportPath] {
        QFile file(reportPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    };
    const QString program = TestProgramPath(QStringLiteral("pelagon_restart_app"));
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELAGON_RESTART_REPORT"), reportPath);
    environment.insert(QStringLiteral("PELAGON_RESTART_SOCKET"), dir.filePath(QStringLiteral("Pelagon.MainInstance")));
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(dir.path());
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    // Arguments of the first start must not reach the second.
    first.start(program, {QStringLiteral("--tun"), QStringLiteral("a b; rm -rf x")});
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return report().size() >= 8; }, 10000)) << report().join('\n').toStdString();
    QTest::qWait(200); // a negative check: a further restart would have reported by now
    const QString appDir = QFileInfo(program).absolutePath();
    EXPECT_EQ(report(),
              (QStringList{
                  QStringLiteral("start first args=--tun|a b; rm -rf x cwd=%1 socket-file=gone").arg(dir.path()),
                  QStringLiteral("registered"),
                  QStringLiteral("clean-up: preview"),
                  QStringLiteral("clean-up: proxy"),
                  QStringLiteral("clean-up: EXIT App.Restart (relaunch)"),
                  QStringLiteral("clean-up: stop tun=1"),
                  // Given up before the start: the socket file is already gone.
                  QStringLiteral("start second args= cwd=%1 socket-file=gone").arg(appDir),
                  QStringLiteral("registered"),
              }));
}
