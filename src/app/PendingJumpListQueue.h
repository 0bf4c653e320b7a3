#pragma once

#include "system/JumpListRequest.h"

#include <QMutex>
#include <QQueue>

#include <optional>

// Jump-list connection requests waiting for the main window, in arrival order.
// Filled from the launch and from forwarded activations, drained on the UI thread.
class PendingJumpListQueue
{
public:
    struct Item
    {
        JumpListRequest Request;
        // Whether the connect must look at the settings first (false for
        // forwarded requests and TUN relaunches).
        bool CheckSettingsFirst = false;
    };

    void Enqueue(JumpListRequest request, bool checkSettingsFirst);
    std::optional<Item> TryDequeue();
    void Clear();
    bool IsEmpty() const;

private:
    mutable QMutex m_lock;
    QQueue<Item> m_items;
};
