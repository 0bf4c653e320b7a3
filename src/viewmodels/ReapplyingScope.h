#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ControlPanelViewModel.h"

// Shows the panel as reapplying for as long as a gated operation is in its work,
// and sets it back however the work is left, unless the panel has gone by then.
// Declared after the gate's guard so that it ends first.
class ReapplyingScope
{
public:
    ReapplyingScope(ControlPanelViewModel& panel, AsyncTasks::Lifetime::Token alive) : m_panel(panel), m_alive(std::move(alive))
    {
        m_panel.SetIsReapplying(true);
    }
    ~ReapplyingScope()
    {
        if (m_alive)
            m_panel.SetIsReapplying(false);
    }
    ReapplyingScope(const ReapplyingScope&) = delete;
    ReapplyingScope& operator=(const ReapplyingScope&) = delete;

private:
    ControlPanelViewModel& m_panel;
    AsyncTasks::Lifetime::Token m_alive;
};
