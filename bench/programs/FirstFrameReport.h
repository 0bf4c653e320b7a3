#pragma once

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <functional>

#include <unistd.h>

// Tells the benchmark on standard output when the window named `name` has put
// its first frame on screen ("frame"), when the program's own start-up work is
// done ("ready"), then, once that has settled, the process's resident memory
// ("rss <kB>"). With a trim, the window is then hidden as hiding to the tray
// does, the trim runs, and the resident memory is told again ("trimmed <kB>").
namespace FirstFrameReport {

struct Options
{
    QString WindowName;
    // Time for late start-up work (list delegates, deferred loads) to settle.
    int SettleMs = 300;
    // The program's start-up work is done; null: ready with the first frame.
    std::function<bool()> Ready;
    // The program's own memory trim; null: no "trimmed" figure.
    std::function<void()> Trim;
};

inline void writeLine(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
}

inline qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline void afterReady(QPointer<QQuickWindow> window, const Options& options)
{
    writeLine("ready");
    QTimer::singleShot(options.SettleMs, qApp, [window, options] {
        writeLine("rss " + QByteArray::number(residentKb()));
        if (!options.Trim || !window)
            return;
        window->hide();
        // Queued behind whatever the hide set off, as the program queues its own trim.
        QTimer::singleShot(0, Qt::CoarseTimer, qApp, [options] {
            options.Trim();
            QTimer::singleShot(options.SettleMs, qApp, [] { writeLine("trimmed " + QByteArray::number(residentKb())); });
        });
    });
}

inline void waitForReady(QPointer<QQuickWindow> window, const Options& options)
{
    if (!options.Ready || options.Ready()) {
        afterReady(window, options);
        return;
    }
    auto* poll = new QTimer(qApp);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, window, options] {
        if (!options.Ready())
            return;
        poll->stop();
        poll->deleteLater();
        afterReady(window, options);
    });
    poll->start();
}

// Call once the application object exists.
inline void Watch(const Options& options)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, options] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick || quick->objectName() != options.WindowName)
                continue;
            poll->stop();
            poll->deleteLater();
            auto* once = new QObject(quick);
            QObject::connect(
                quick, &QQuickWindow::frameSwapped, once,
                [once, quick, options] {
                    writeLine("frame");
                    once->deleteLater();
                    // Off the render thread (the software scene graph renders on this one anyway).
                    QMetaObject::invokeMethod(qApp, [window = QPointer<QQuickWindow>(quick), options] { waitForReady(window, options); });
                },
                Qt::DirectConnection);
            return;
        }
    });
    poll->start();
}

} // namespace FirstFrameReport
