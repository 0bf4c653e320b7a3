#pragma once

#include <QSize>

// Sizes and chrome of the main window's two layouts, and the maximised state
// carried across a stay in compact mode.
class WindowModeRules
{
public:
    static constexpr QSize FullSize{950, 600};
    static constexpr QSize FullMinimum{430, 260};
    static constexpr QSize CompactSize{330, 136};

    struct Plan
    {
        QSize Size;
        QSize Minimum;
        bool Resizable = true;
        bool Maximizable = true;
        bool Frameless = false; // compact: border only, no title bar
        bool TitleBarVisible = true;
        bool RestoreFirst = false;  // leave the maximised state before resizing
        bool MaximizeAfter = false; // full mode gives back the maximised state
    };

    // The plan for entering `compact` (true) or full mode from the window's
    // present state; updates the remembered maximised flag.
    Plan Apply(bool compact, bool isMaximized);

    bool WasMaximizedBeforeMini() const { return m_wasMaximized; }

private:
    bool m_wasMaximized = false;
};
