#include "util/EventLoopYield.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

void busyFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
    }
}

} // namespace

// Work cut in slices keeps the thread responsive only when what fell due during
// one slice runs before the next: a timer (a frame, an animation, a timeout), or
// an event posted meanwhile.
TEST(EventLoopYield, WhatFellDueDuringASliceRunsBeforeTheNextSlice)
{
    QStringList order;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&]() { order << QStringLiteral("tick"); });
    auto work = [&]() -> QCoro::Task<void> {
        for (int slice = 0; slice < 4; ++slice) {
            if (slice > 0)
                co_await EventLoopYield::yieldToEventLoop();
            order << QStringLiteral("slice");
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&]() { order << QStringLiteral("posted"); }, Qt::QueuedConnection);
            busyFor(3); // longer than the ticker's interval
        }
    };
    ticker.start();
    QCoro::waitFor(work());
    ticker.stop();

    ASSERT_EQ(order.count(QStringLiteral("slice")), 4);
    const qsizetype last = order.lastIndexOf(QStringLiteral("slice"));
    for (qsizetype i = order.indexOf(QStringLiteral("slice")); i < last;) {
        const qsizetype next = order.indexOf(QStringLiteral("slice"), i + 1);
        const QStringList between = order.mid(i + 1, next - i - 1);
        EXPECT_TRUE(between.contains(QStringLiteral("tick"))) << order.join(u' ').toStdString();
        EXPECT_TRUE(between.contains(QStringLiteral("posted"))) << order.join(u' ').toStdString();
        i = next;
    }
}
