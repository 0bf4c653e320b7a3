#pragma once

#include <vector>

// A loopback port that accepts no connection: a listener whose accept queue is
// already full, so a further handshake gets no answer and the connect hangs.
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // Zero when the listener could not be made or its queue never filled.
    int Port() const { return m_port; }

private:
    bool WaitUntilQueueFull() const;

    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};
