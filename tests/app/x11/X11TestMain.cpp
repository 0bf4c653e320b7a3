// The desktop tests of the shell: a private X server with a window manager and
// a tray host, started here and stopped when the tests end.
#include "support/TestEnvironment.h"

#include "platform/linux/LinuxGlobalHotkeys.h"
#include "support/Xvfb.h"
#include "system/HotkeyInterop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A window manager announces itself on the root window; until then a window
// shown is neither placed nor focused.
bool WaitForWindowManager(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (xprop.waitForFinished(2000) && xprop.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(20);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    TestEnvironment::Isolate();
    ::testing::InitGoogleTest(&argc, argv);
    QProcess xvfb, openbox, trayer;
    const QString display = TestSupport::startXvfb(xvfb);
    if (display.isEmpty()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    openbox.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    openbox.waitForStarted(5000);
    if (!WaitForWindowManager(10000)) {
        fprintf(stderr, "openbox did not start\n");
        return 1;
    }
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--edge"), QStringLiteral("bottom"),
                  QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--width"), QStringLiteral("10")});
    trayer.waitForStarted(5000);
    int result = 1;
    {
        QApplication app(argc, argv);
        // The tray tests need the tray host to own the tray before the first icon.
        if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
            fprintf(stderr, "the tray host did not start; the tray tests will fail\n");
        // The program's composition root installs the X11 key grabs; so do we.
        HotkeyInterop::SetBackend(std::make_shared<LinuxGlobalHotkeys>());
        result = RUN_ALL_TESTS();
        HotkeyInterop::SetBackend(nullptr);
    }
    for (QProcess* p : {&trayer, &openbox, &xvfb}) {
        p->terminate();
        if (!p->waitForFinished(2000)) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
    return result;
}
