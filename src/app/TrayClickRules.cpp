/*
 * Sorts a tray click into an action from the time, the cursor and the panel's state. Only a click
 * that opens the panel is remembered, and later clicks are measured against it. Times must come
 * from the clock that stamps the panel's hiding.
 */
#include "app/TrayClickRules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStyle>

#include <cstdlib>

bool TrayClickRules::IsSecondClick(qint64 nowMs, std::optional<QPoint> cursor) const
{
    if (m_lastClickMs < 0 || nowMs - m_lastClickMs > m_env.DoubleClickMs || !cursor)
        return false;
    // A 16-pixel icon allows 8 pixels of drift on each axis; 9 makes it a separate click.
    return std::abs(cursor->x() - m_lastClickPoint.x()) <= m_env.SmallIconWidth / 2
        && std::abs(cursor->y() - m_lastClickPoint.y()) <= m_env.SmallIconHeight / 2;
}

TrayClickRules::Action TrayClickRules::OnSelected(qint64 nowMs, std::optional<QPoint> cursor, PanelState panel)
{
    // Tested before the open panel, which would otherwise turn every second click into a hide.
    if (IsSecondClick(nowMs, cursor))
        return Action::RestoreMainWindow;
    if (panel.Open)
        return Action::HidePanel;
    if (panel.LastHiddenMs >= 0 && nowMs - panel.LastHiddenMs < m_env.DoubleClickMs)
        return Action::Ignore;
    m_lastClickMs = nowMs;
    m_lastClickPoint = cursor.value_or(QPoint());
    return Action::OpenPanel;
}

qint64 TrayClickRules::NowMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

TrayClickRules::Environment TrayClickRules::FromDesktop()
{
    Environment env;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        env.DoubleClickMs = QApplication::doubleClickInterval();
        const int icon = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        env.SmallIconWidth = icon;
        env.SmallIconHeight = icon;
    }
    return env;
}
