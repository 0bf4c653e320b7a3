#pragma once

#include <QPoint>
#include <QtGlobal>
#include <optional>

// The rules of a click on the tray icon, fed with the time and the cursor
// position so that they run without a tray. A second single click close in
// time and place to the one that opened the panel acts as a double click.
class TrayClickRules
{
public:
    enum class Action
    {
        RestoreMainWindow, // hide the panel if any, show the main window
        HidePanel,
        Ignore, // the click that dismissed the panel does not reopen it
        OpenPanel,
    };

    struct Environment
    {
        qint64 DoubleClickMs = 400;
        // The small icon size of the desktop; half of it is the "same place" tolerance.
        int SmallIconWidth = 16;
        int SmallIconHeight = 16;
    };

    struct PanelState
    {
        bool Open = false;
        // When the panel last began to hide; < 0 when it never did.
        qint64 LastHiddenMs = -1;
    };

    TrayClickRules() : TrayClickRules(Environment()) {}
    // The monotonic clock the rules are fed with (milliseconds since boot).
    static qint64 NowMs();
    // The desktop's double-click time and small icon size.
    static Environment FromDesktop();
    explicit TrayClickRules(Environment environment) : m_env(environment) {}

    // A single click at `nowMs`; `cursor` is empty when it cannot be read.
    // Remembers the click when it opens the panel.
    Action OnSelected(qint64 nowMs, std::optional<QPoint> cursor, PanelState panel);
    // The panel lost focus while open: true when that focus change was in fact
    // the second click of a double click (then the main window is restored).
    bool IsSecondClick(qint64 nowMs, std::optional<QPoint> cursor) const;

    qint64 LastClickMs() const { return m_lastClickMs; }
    QPoint LastClickPoint() const { return m_lastClickPoint; }

private:
    Environment m_env;
    qint64 m_lastClickMs = -1;
    QPoint m_lastClickPoint;
};
