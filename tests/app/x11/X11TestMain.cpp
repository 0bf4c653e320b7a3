// The desktop tests of the shell: a private X server with a window manager and
// a tray host, started here and stopped when the tests end.
#include "support/TestEnvironment.h"

#include "platform/linux/LinuxGlobalHotkeys.h"
#include "support/Xvfb.h"
#include "system/HotkeyInterop.h"

#include <QApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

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
    QThread::msleep(300);
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--edge"), QStringLiteral("bottom"),
                  QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--width"), QStringLiteral("10")});
    trayer.waitForStarted(5000);
    QThread::msleep(500);
    int result = 1;
    {
        QApplication app(argc, argv);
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
