#pragma once

#include "util/CancellationToken.h"

#include <functional>
#include <memory>

class QObject;

// Hands a token's cancellation to the thread of an object: the callback runs there,
// from its event loop (never inside the cancel call, whatever thread that is on), and
// never once the bridge is gone. Create and destroy the bridge on the object's thread.
class CancellationBridge
{
public:
    CancellationBridge(const CancellationToken& token, QObject* context, std::function<void()> onCanceled);
    ~CancellationBridge();
    CancellationBridge(const CancellationBridge&) = delete;
    CancellationBridge& operator=(const CancellationBridge&) = delete;

private:
    struct State;
    std::shared_ptr<State> m_state;
    CancellationToken::Registration m_registration;
};
