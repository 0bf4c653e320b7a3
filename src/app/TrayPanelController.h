#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class ShellStatus;

// The tray panel window: created once, never closed, only hidden. It slides in
// at the bottom right of the work area (or beside the tray icon when its place
// is known) and slides out on focus loss, Escape, close or a second tray click.
class TrayPanelController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window")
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

    // The panel asks to go (Escape, focus loss, close); a shown panel slides out.
    Q_INVOKABLE void dismiss();
    // The slide last asked for has arrived; a hiding panel is hidden now.
    Q_INVOKABLE void finishSlide();

signals:
    void Hidden();
    void LightDismissed();
    // The panel's buttons, passed on to the main window.
    void openMainWindowRequested();
    void exitRequested();
    void toggleRequested();
    // Moves the panel to targetY over duration ms (0: at once), easing out when
    // it comes in and in when it goes; the view answers with finishSlide().
    void slideRequested(int targetY, int duration, bool easeOut);

private:
    QPointer<QQuickWindow> m_window;
    bool m_open = false;
    bool m_hiding = false;
    bool m_animations = true;
    qint64 m_lastHiddenMs = -1;
};
