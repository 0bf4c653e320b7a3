#pragma once

#include <QRect>
#include <QSize>

#include <optional>

class QWindow;

// Where a secondary window (log, profile editor, custom rules) opens: whole on
// the screen its owner is on, however small that screen is. The window keeps
// its size when the screen's free area has room for it and shrinks to that
// area otherwise; it is centred over its owner (or the area) and then pushed
// inside the area.
class WindowPlacement
{
public:
    static QRect Fit(QSize wanted, QSize minimum, const QRect& available, const std::optional<QRect>& owner);
    // Fit() applied to a window that is about to be shown.
    static void PlaceOnScreen(QWindow* window, QWindow* owner);
};
