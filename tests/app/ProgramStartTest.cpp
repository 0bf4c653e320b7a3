#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// The built program, as a user starts it: offscreen, on a data folder of its
// own, asked to quit the way a session end asks it.
TEST(ProgramStartTest, ShowsItsWindowAndQuitsCleanlyOnSigterm)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = TestEnvironment::ProgramEnvironment(home.path());

    // The program checks for updates once started: a network namespace of its
    // own (no interface up) keeps that check on this machine.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "network namespaces (unshare -n) are not available here";

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardInputFile(QProcess::nullDevice());
    // unshare execs the program: the process id stays the program's.
    program.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral(PELAGON_BUILD_DIR "/bin/Pelagon-dev")});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();

    QByteArray output;
    while (!output.contains("Main window created") && program.state() == QProcess::Running && program.waitForReadyRead(30000))
        output += program.readAll();
    EXPECT_TRUE(output.contains("Main window created from \"qrc:/qt/qml/Pelagon/MainWindow.qml\"")) << output.toStdString();

    ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
    const qint64 pid = program.processId();
    ASSERT_GT(pid, 1);
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not quit on SIGTERM";
    }
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

    // The lifecycle log's START line names the version this build wrote into the program.
    QFile lifecycle(home.filePath(QStringLiteral("XDG_DATA_HOME/Pelagon/lifecycle.log")));
    ASSERT_TRUE(lifecycle.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(lifecycle.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("] START v" PELAGON_APP_VERSION " admin="))) << log.toStdString();
}
