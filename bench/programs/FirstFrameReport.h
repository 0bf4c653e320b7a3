#pragma once

#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

// Tells the benchmark on standard output when the window named `name` has put
// its first frame on screen ("frame"), then, once start-up work has settled,
// the process's resident memory ("rss <kB>").
namespace FirstFrameReport {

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

// Call once the application object exists.
inline void Watch(const QString& name, int settleMs)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, name, settleMs] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick || quick->objectName() != name)
                continue;
            poll->stop();
            poll->deleteLater();
            auto* once = new QObject(quick);
            QObject::connect(
                quick, &QQuickWindow::frameSwapped, once,
                [once, settleMs] {
                    writeLine("frame");
                    QTimer::singleShot(settleMs, qApp, [] { writeLine("rss " + QByteArray::number(residentKb())); });
                    once->deleteLater();
                },
                Qt::DirectConnection);
            return;
        }
    });
    poll->start();
}

} // namespace FirstFrameReport
