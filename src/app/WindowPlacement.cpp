/*
 * Computes where a secondary window opens and applies it. PlaceOnScreen() gathers the screen,
 * sizes and owner frame; Fit() is pure arithmetic on them, limiting the size first so that the
 * position clamps always have a valid range.
 */
#include "app/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

QRect WindowPlacement::Fit(QSize wanted, QSize minimum, const QRect& available, const std::optional<QRect>& owner)
{
    if (available.isEmpty())
        return QRect(QPoint(), wanted);
    // A minimum larger than the screen loses: the window must stay reachable.
    const int width = std::min(std::max(wanted.width(), minimum.width()), available.width());
    const int height = std::min(std::max(wanted.height(), minimum.height()), available.height());
    const QRect& around = owner && !owner->isEmpty() ? *owner : available;
    const QPoint centre(around.x() + around.width() / 2, around.y() + around.height() / 2);
    // right() is the last pixel inside, hence the + 1: in a 1920-wide area at 0, an 800-wide
    // window centred on 1800 moves from 1400 to 1120.
    const int x = std::clamp(centre.x() - width / 2, available.left(), available.right() + 1 - width);
    const int y = std::clamp(centre.y() - height / 2, available.top(), available.bottom() + 1 - height);
    return QRect(x, y, width, height);
}

void WindowPlacement::PlaceOnScreen(QWindow* window, QWindow* owner)
{
    if (!window)
        return;
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    std::optional<QRect> ownerFrame;
    // A hidden owner still chooses the screen, but the window is then centred in the free area.
    if (owner && owner->isVisible())
        ownerFrame = owner->frameGeometry();
    const QRect placed = Fit(window->size(), window->minimumSize(), screen->availableGeometry(), ownerFrame);
    window->setGeometry(placed);
}
