// The shell on an X server of its own that goes away under it: the program
// ends through the C library's exit, and its EXIT line is written from there.
#include "fakes/TestPrograms.h"
#include "storage/AppPaths.h"
#include "support/Xvfb.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Starts the shell against a private Xvfb, kills that server and checks what the shell leaves in
// its lifecycle log. The order matters: the old log is removed, the shell is seen to write its
// START line, and after that the display goes. The log file is the one channel between the two
// processes, and a log that cannot be opened reads as empty, so polling may begin before the shell
// has created it.
QByteArray lifecycleLog()
{
    QFile f(AppPaths::LifecycleLogFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(XServerLossX11, TheExitLineCarriesItsDateAndTime)
{
    // Lines left by an earlier run would satisfy the wait for START and upset the count of EXIT
    // lines.
    QFile::remove(AppPaths::LifecycleLogFile());
    QProcess xvfb;
    const QString display = TestSupport::startXvfb(xvfb);
    ASSERT_FALSE(display.isEmpty());

    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(TestProgramPath(QStringLiteral("pelagon_shell_app")), {});
    ASSERT_TRUE(shell.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([] { return lifecycleLog().contains("START v"); }, 10000));
    // Read while the shell runs, since QProcess reports 0 once the process has ended.
    const qint64 pid = shell.processId();

    xvfb.kill();
    xvfb.waitForFinished(5000);
    const bool ended = shell.waitForFinished(10000);
    // ASSERT_TRUE leaves the test at once, so a hanging shell is killed before the check.
    if (!ended) {
        shell.kill();
        shell.waitForFinished(2000);
    }
    ASSERT_TRUE(ended);

    QList<QByteArray> exits;
    for (const QByteArray& line : lifecycleLog().split('\n')) {
        if (line.contains("] EXIT "))
            exits.append(line);
    }
    ASSERT_EQ(exits.size(), 1) << lifecycleLog().toStdString();
    // Splitting at the newline leaves the carriage return on the line, hence the \r before the end
    // anchor.
    const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d \[pid %1\] EXIT ProcessExit\r$)").arg(pid));
    EXPECT_TRUE(line.match(QString::fromUtf8(exits.first())).hasMatch()) << exits.first().toStdString();
}
