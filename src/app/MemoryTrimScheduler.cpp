/*
 * Runs a release callback once memory may be given back, either on the next event-loop pass or
 * after a delay. Schedule cancels what is pending, asks the condition and captures the generation;
 * the timer and the queued call compare it again before acting. The static functions do the
 * freeing and use no scheduler state.
 */
#include "app/MemoryTrimScheduler.h"

#include "util/JsonWriter.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>

#include <malloc.h>

MemoryTrimScheduler::MemoryTrimScheduler(std::function<bool()> canRelease, std::function<void()> release, QObject* parent)
    : QObject(parent)
    , m_canRelease(std::move(canRelease))
    , m_release(std::move(release))
{}

void MemoryTrimScheduler::Invalidate()
{
    // Stopping the timer cannot recall a zero-delay call already queued, so the counter does: a
    // call captured at 5 finds 6 here and does nothing.
    ++m_generation;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

void MemoryTrimScheduler::Schedule(bool delayed)
{
    Invalidate();
    if (!m_canRelease())
        return;
    const int generation = m_generation;
    if (!delayed) {
        EnqueueRelease(generation);
        return;
    }
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_delay);
    connect(m_timer, &QTimer::timeout, this, [this, generation] {
        if (generation != m_generation)
            return;
        // Deferred deletion, because this runs inside the timer's own signal.
        m_timer->deleteLater();
        m_timer = nullptr;
        EnqueueRelease(generation);
    });
    m_timer->start();
}

void MemoryTrimScheduler::EnqueueRelease(int generation)
{
    // After whatever else is waiting: the release is the least urgent work there is.
    QTimer::singleShot(0, Qt::CoarseTimer, this, [this, generation] {
        // Asked again, since the state may have changed since Schedule.
        if (generation == m_generation && m_canRelease())
            m_release();
    });
}

void MemoryTrimScheduler::ReleaseUiResources()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (auto* quick = qobject_cast<QQuickWindow*>(window))
                quick->releaseResources();
        }
    }
    JsonWriter::ReleaseKeptBuffers();
    ReleaseFreeHeap();
}

void MemoryTrimScheduler::ReleaseFreeHeap()
{
    ::malloc_trim(0);
}
