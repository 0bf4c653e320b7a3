/*
 * Turns a layout switch into a plan for the caller to carry out, remembering between calls whether
 * the window was maximised.
 */
#include "app/WindowModeRules.h"

WindowModeRules::Plan WindowModeRules::Apply(bool compact, bool isMaximized)
{
    Plan plan;
    if (compact) {
        m_wasMaximized = isMaximized;
        plan.RestoreFirst = isMaximized;
        plan.Size = CompactSize;
        plan.Minimum = CompactSize;
        plan.Resizable = false;
        plan.Maximizable = false;
        plan.Frameless = true;
        plan.TitleBarVisible = false;
        return plan;
    }
    plan.Size = FullSize;
    plan.Minimum = FullMinimum;
    if (m_wasMaximized) {
        // Cleared on use, so a repeated full-mode call does not maximise again.
        m_wasMaximized = false;
        plan.MaximizeAfter = true;
    }
    return plan;
}
