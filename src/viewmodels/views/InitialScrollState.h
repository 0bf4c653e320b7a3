#pragma once

// The server list scrolls to its selection once after it is first shown and
// once after each reveal request, never on every selection change.
class InitialScrollState
{
public:
    // Whether a scroll step should be queued now.
    bool shouldQueue(bool hasSelection) const { return !m_done && hasSelection; }
    // The queued step: true when it scrolls (and so marks the scroll done).
    bool runQueued(bool listLoaded, bool hasSelection)
    {
        if (m_done || !listLoaded || !hasSelection)
            return false;
        m_done = true;
        return true;
    }
    void revealRequested() { m_done = false; }
    bool isDone() const { return m_done; }

private:
    bool m_done = false;
};
