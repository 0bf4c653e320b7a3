#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Gives memory back while the main window sits hidden in the tray. A release
// is scheduled at once (on hiding) or after a delay (after the tray panel
// closed) and runs at low priority; every restore, tray click, exit and close
// bumps the generation, which cancels a release still pending.
class MemoryTrimScheduler : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultDelay{30000};

    // `canRelease`: hidden to the tray, not exiting, no tray panel showing.
    // `release`: drop caches and trim the heap.
    MemoryTrimScheduler(std::function<bool()> canRelease, std::function<void()> release, QObject* parent = nullptr);

    void Schedule(bool delayed);
    // Cancels a pending release (restore, tray click, exit, close).
    void Invalidate();
    int Generation() const { return m_generation; }
    void SetDelay(std::chrono::milliseconds delay) { m_delay = delay; }

    // The default release: the scene graph's caches of every window and the
    // buffers the JSON writer keeps for its next big text, then the C heap's
    // free pages back to the system.
    static void ReleaseUiResources();
    // Only the C heap's free pages back to the system: what a finished burst
    // of work (reading the stored servers on a pool thread) left behind.
    static void ReleaseFreeHeap();

private:
    void EnqueueRelease(int generation);

    std::function<bool()> m_canRelease;
    std::function<void()> m_release;
    std::chrono::milliseconds m_delay = DefaultDelay;
    int m_generation = 0;
    QTimer* m_timer = nullptr;
};
