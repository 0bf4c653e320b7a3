#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QQmlEngine;
#include <QQuickWindow>
class ShellStatus;

// The tray panel window: created once, never closed, only hidden. It slides in
// at the bottom right of the work area (or beside the tray icon when its place
// is known) and slides out on focus loss, Escape, close or a second tray click.
class TrayPanelController : public QObject
{
    Q_OBJECT
public:
    static constexpr int SlideInMs = 260;
    static constexpr int SlideOutMs = 200;
    static constexpr int MarginDip = 12;

    TrayPanelController(QQmlEngine& engine, ShellStatus* status, QObject* parent = nullptr);
    ~TrayPanelController() override;

    bool IsOpen() const { return m_open; }
    bool IsVisible() const;
    // Milliseconds on the monotonic clock when the panel last began to hide; -1 never.
    qint64 LastHiddenMs() const { return m_lastHiddenMs; }
    QQuickWindow* Window() const { return m_window; }

    // Where the panel goes for a work area, the panel's size, the tray icon's
    // place (empty when unknown) and the device pixel ratio: x, and the shown y.
    static QPoint PanelPosition(const QRect& workArea, const QSize& panel, const QRect& trayIcon, qreal scale);

    void ShowPanel(const QRect& trayIconGeometry);
    void HidePanel();
    void SetAnimationsEnabled(bool enabled) { m_animations = enabled; }

signals:
    void Hidden();
    void LightDismissed();
    void openMainWindowRequested();
    void exitRequested();
    void toggleRequested();

private slots:
    void onDismissRequestedSlot() { onDismissRequested(); }
    void onSlideFinishedSlot() { onSlideFinished(); }

private:
    void onDismissRequested();
    void onSlideFinished();

    QPointer<QQuickWindow> m_window;
    bool m_open = false;
    bool m_hiding = false;
    bool m_animations = true;
    qint64 m_lastHiddenMs = -1;
};
