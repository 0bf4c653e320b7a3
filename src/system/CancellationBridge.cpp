/*
 * Turns a token's cancellation into a queued call on the context object's thread. The registered
 * handler posts that call and the call runs the callback; both first look at a shared state whose
 * context pointer, guarded by a mutex, is null once the bridge is destroyed.
 */
#include "system/CancellationBridge.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

struct CancellationBridge::State
{
    std::mutex mutex;
    QObject* context = nullptr;
    std::function<void()> callback;
};

CancellationBridge::CancellationBridge(const CancellationToken& token, QObject* context, std::function<void()> onCanceled)
    : m_state(std::make_shared<State>())
{
    m_state->context = context;
    m_state->callback = std::move(onCanceled);
    // Held weakly, so a token that outlives the bridge does not keep the callback and its captures
    // alive.
    std::weak_ptr<State> weak = m_state;
    m_registration = token.onCanceled([weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        std::lock_guard lock(state->mutex);
        if (!state->context)
            return;
        // Posted while the bridge is known to be alive; the call checks again on the
        // object's thread, where the bridge is destroyed.
        QMetaObject::invokeMethod(
            state->context,
            [state] {
                std::function<void()> callback;
                {
                    std::lock_guard lock(state->mutex);
                    if (!state->context)
                        return;
                    // Copied so that it runs without the lock: a callback that destroys the bridge
                    // would otherwise deadlock in the destructor.
                    callback = state->callback;
                }
                callback();
            },
            Qt::QueuedConnection);
    });
}

CancellationBridge::~CancellationBridge()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Makes a call that is already queued return without running the callback.
        m_state->context = nullptr;
        m_state->callback = nullptr;
    }
    m_registration.reset();
}
