/*
 * Creates the panel window from QML once and takes it through opening, sliding out and hiding.
 * ShowPanel() and HidePanel() only ask the view to slide; its finishSlide() answer is what hides
 * the window. m_open changes as soon as a slide is requested, while m_hiding marks a slide-out
 * still waiting for that answer. Without a window, both calls do nothing.
 */
#include "app/TrayPanelController.h"

#include "app/AppLog.h"
#include "app/QmlModule.h"
#include "app/ShellStatus.h"
#include "app/TrayClickRules.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>

TrayPanelController::TrayPanelController(QQmlEngine& engine, ShellStatus* status, QObject* parent) : QObject(parent)
{
    QQmlComponent component(&engine, QmlModule::FileUrl(QStringLiteral("TrayPanelWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("status"), QVariant::fromValue(status)}, {QStringLiteral("controller"), QVariant::fromValue(this)}});
    // A root object of another type also gives null here, so it is deleted through the original
    // pointer.
    m_window = qobject_cast<QQuickWindow*>(object);
    if (!m_window) {
        qCWarning(lcApp) << "tray panel could not be created:" << component.errorString();
        delete object;
        return;
    }
}

TrayPanelController::~TrayPanelController()
{
    delete m_window;
}

bool TrayPanelController::IsVisible() const
{
    return m_window && m_window->isVisible();
}

QPoint TrayPanelController::PanelPosition(const QRect& workArea, const QSize& panel, const QRect& trayIcon, qreal scale)
{
    // Rounded up to whole pixels: a scale of 1.25 gives 15. In a 1920x1040 area at the origin, a
    // 360x480 panel at scale 1 goes to (1548, 548) when the icon's place is unknown.
    const int margin = int(std::ceil(MarginDip * scale));
    int x = workArea.x() + workArea.width() - margin - panel.width();
    int y = workArea.y() + workArea.height() - margin - panel.height();
    if (trayIcon.isValid() && !trayIcon.isEmpty()) {
        // Centred over the icon, kept inside the work area.
        x = std::clamp(trayIcon.center().x() - panel.width() / 2, workArea.x() + margin,
                       workArea.x() + workArea.width() - margin - panel.width());
        if (trayIcon.center().y() < workArea.center().y())
            y = workArea.y() + margin; // a tray at the top of the screen
    }
    return {x, y};
}

void TrayPanelController::ShowPanel(const QRect& trayIconGeometry)
{
    if (!m_window || m_open)
        return;
    m_open = true;
    m_hiding = false;
    QScreen* screen = m_window->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect outer = screen ? screen->geometry() : work;
    const QPoint target = PanelPosition(work, m_window->size(), trayIconGeometry, m_window->devicePixelRatio());
    const bool fromTop = target.y() < work.center().y();
    // Measured from the full screen, not the work area, so the slide starts beyond the screen's
    // edge.
    const int hiddenY = fromTop ? outer.y() - m_window->height() : outer.y() + outer.height();
    m_window->setPosition(target.x(), m_animations ? hiddenY : target.y());
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    emit slideRequested(target.y(), m_animations ? SlideInMs : 0, true);
}

void TrayPanelController::HidePanel()
{
    if (!m_window || !m_open)
        return;
    m_open = false;
    m_hiding = true;
    // Stamped when hiding starts, so the click that took the focus away falls within the time
    // TrayClickRules ignores.
    m_lastHiddenMs = TrayClickRules::NowMs();
    QScreen* screen = m_window->screen();
    const QRect outer = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
    const bool atTop = m_window->y() < outer.center().y();
    const int hiddenY = atTop ? outer.y() - m_window->height() : outer.y() + outer.height();
    emit slideRequested(hiddenY, m_animations ? SlideOutMs : 0, false);
}

void TrayPanelController::dismiss()
{
    if (!m_open)
        return;
    // Emitted first, so directly connected listeners still see the panel open and the previous
    // LastHiddenMs().
    emit LightDismissed();
    HidePanel();
}

void TrayPanelController::finishSlide()
{
    // The end of a slide-in stops here. So does a late answer from a slide-out that ShowPanel()
    // interrupted, which keeps the reopened panel visible.
    if (!m_hiding || !m_window)
        return;
    m_hiding = false;
    m_window->hide();
    emit Hidden();
}
