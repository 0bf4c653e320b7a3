/*
 * Holds the process's one theme state and derives every colour from it. The chosen theme, or the
 * desktop's window colour when it is Default, resolves to dark or light in dark(), and the colour
 * getters pick their value from that on each call, so nothing is cached. Changes arrive through
 * ApplyTheme(), applyBackdrop() or a palette event of the application, and colorsChanged tells the
 * bindings to read again. controlPalette() gathers the same colours into a QPalette.
 */
#include "app/ThemeHelper.h"

#include "viewmodels/views/ControlPanelViewRules.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

ThemeHelper::ThemeHelper(QObject* parent) : QObject(parent)
{
    // The filter is what notices a change of the desktop's palette, so the application object must
    // exist before the helper is first asked for.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

ThemeHelper* ThemeHelper::Instance()
{
    // Built once, on first use, and parented to the application. C++ ownership is set because a
    // QML engine would otherwise own the singleton that create() returns and delete it with
    // itself, leaving Instance() dangling.
    static ThemeHelper* instance = [] {
        auto* helper = new ThemeHelper(QCoreApplication::instance());
        QQmlEngine::setObjectOwnership(helper, QQmlEngine::CppOwnership);
        return helper;
    }();
    return instance;
}

ThemeHelper* ThemeHelper::create(QQmlEngine*, QJSEngine*)
{
    return Instance();
}

ThemeHelper::Theme ThemeHelper::ParseTheme(const QString& name)
{
    // The match is exact and case-sensitive: "dark" gives Default.
    if (name == QStringLiteral("Light"))
        return Theme::Light;
    if (name == QStringLiteral("Dark"))
        return Theme::Dark;
    return Theme::Default;
}

QString ThemeHelper::ThemeName(Theme theme)
{
    switch (theme) {
    case Theme::Light:
        return QStringLiteral("Light");
    case Theme::Dark:
        return QStringLiteral("Dark");
    case Theme::Default:
        break;
    }
    return QStringLiteral("Default");
}

bool ThemeHelper::IsAcrylic(const QString& backdropName)
{
    return backdropName == QStringLiteral("Acrylic");
}

bool ThemeHelper::IsDarkWindowColor(const QColor& window)
{
    // Lightness is the mean of the largest and smallest channel: 0x202024 gives (32 + 36) / 2 = 34
    // of 255, about 0.13, hence dark. An invalid colour counts as light.
    return window.isValid() && window.lightnessF() < 0.5;
}

bool ThemeHelper::desktopDark() const
{
    // The override wins over the palette. Without a GUI application there is no palette to ask,
    // and the desktop counts as light.
    if (m_desktopDarkOverride)
        return *m_desktopDarkOverride;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return IsDarkWindowColor(QGuiApplication::palette().color(QPalette::Window));
}

bool ThemeHelper::dark() const
{
    switch (m_theme) {
    case Theme::Light:
        return false;
    case Theme::Dark:
        return true;
    case Theme::Default:
        break;
    }
    return desktopDark();
}

// Our own background variants stand in for the desktop-composited backdrops:
// "Mica" is an opaque, faintly tinted surface, "Acrylic" a cooler, lighter one.
QColor ThemeHelper::window() const
{
    // The backdrop changes only this colour and windowAlt(); both notify through colorsChanged, so
    // applyBackdrop() has to emit that as well.
    if (dark())
        return acrylic() ? QColor(0x1f, 0x23, 0x2b) : QColor(0x20, 0x20, 0x24);
    return acrylic() ? QColor(0xee, 0xf2, 0xf8) : QColor(0xf3, 0xf3, 0xf5);
}

QColor ThemeHelper::windowAlt() const
{
    if (dark())
        return acrylic() ? QColor(0x27, 0x2d, 0x38) : QColor(0x2a, 0x2a, 0x30);
    return acrylic() ? QColor(0xe3, 0xea, 0xf4) : QColor(0xe9, 0xe9, 0xee);
}

QColor ThemeHelper::surface() const
{
    return dark() ? QColor(0x2d, 0x2d, 0x33) : QColor(0xff, 0xff, 0xff);
}

QColor ThemeHelper::text() const
{
    return dark() ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x1b, 0x1b, 0x1f);
}

QColor ThemeHelper::subtleText() const
{
    return dark() ? QColor(0xb4, 0xb4, 0xbc) : QColor(0x5c, 0x5c, 0x66);
}

QColor ThemeHelper::border() const
{
    return dark() ? QColor(0x45, 0x45, 0x4d) : QColor(0xd4, 0xd4, 0xda);
}

namespace {

// Kept outside the class's getters so that the static severityColor(), which has no instance to
// ask for the theme, gives the same shades as accent() and danger().
QColor accentColor(bool dark)
{
    return dark ? QColor(0x60, 0xa5, 0xfa) : QColor(0x25, 0x63, 0xeb);
}

QColor dangerColor(bool dark)
{
    return dark ? QColor(0xf8, 0x71, 0x71) : QColor(0xc4, 0x2b, 0x1c);
}

} // namespace

QColor ThemeHelper::accent() const
{
    return accentColor(dark());
}

QColor ThemeHelper::accentText() const
{
    return dark() ? QColor(0x0b, 0x12, 0x20) : QColor(0xff, 0xff, 0xff);
}

QColor ThemeHelper::accentHover() const
{
    return dark() ? QColor(0x7c, 0xb5, 0xfb) : QColor(0x1d, 0x4e, 0xd8);
}

QColor ThemeHelper::accentPressed() const
{
    return dark() ? QColor(0x93, 0xc5, 0xfd) : QColor(0x1e, 0x40, 0xaf);
}

// Dimmed, yet still legible against surface and window (about 3:1).
QColor ThemeHelper::disabledText() const
{
    return dark() ? QColor(0x80, 0x80, 0x8a) : QColor(0x8a, 0x8a, 0x94);
}

QColor ThemeHelper::disabledFill() const
{
    return dark() ? QColor(0x33, 0x33, 0x39) : QColor(0xee, 0xee, 0xf1);
}

QColor ThemeHelper::disabledBorder() const
{
    return dark() ? QColor(0x3d, 0x3d, 0x44) : QColor(0xdd, 0xdd, 0xe2);
}

QColor ThemeHelper::danger() const
{
    return dangerColor(dark());
}

QColor ThemeHelper::timestamp() const
{
    return dark() ? QColor(0x7d, 0xd3, 0xfc) : QColor(0x03, 0x69, 0xa1);
}

// Takes the theme as an argument instead of calling dark(), being static; 0 and unknown severities
// fall to the accent colour.
QColor ThemeHelper::severityColor(int severity, bool dark)
{
    switch (severity) {
    case 1:
        return QColor(ControlPanelViewRules::runningColor(true, dark));
    case 2:
        return dark ? QColor(0xfb, 0xbf, 0x24) : QColor(0xb4, 0x53, 0x09);
    case 3:
        return dangerColor(dark);
    default:
        return accentColor(dark);
    }
}

QPalette ThemeHelper::controlPalette(bool raised) const
{
    QPalette palette;
    // Writes the active, inactive and disabled groups alike, so the disabled colours further down
    // must be set after these calls or they would be overwritten. Raised content swaps window and
    // surface: in the dark theme its Window is 0x2d2d33 and its Base, under the opaque backdrop,
    // 0x202024.
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) { palette.setColor(QPalette::All, role, color); };
    set(QPalette::Window, raised ? surface() : window());
    set(QPalette::WindowText, text());
    set(QPalette::Base, raised ? window() : surface());
    set(QPalette::AlternateBase, windowAlt());
    set(QPalette::Text, text());
    set(QPalette::Button, raised ? windowAlt() : surface());
    set(QPalette::ButtonText, text());
    set(QPalette::BrightText, accentText());
    set(QPalette::Highlight, accent());
    set(QPalette::HighlightedText, accentText());
    set(QPalette::Light, windowAlt());
    set(QPalette::Midlight, windowAlt());
    set(QPalette::Mid, border());
    set(QPalette::Dark, border());
    set(QPalette::ToolTipBase, surface());
    set(QPalette::ToolTipText, text());
    set(QPalette::PlaceholderText, subtleText());
    set(QPalette::Link, accent());

    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText,
                                           QPalette::HighlightedText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, disabledText());
    palette.setColor(QPalette::Disabled, QPalette::Button, disabledFill());
    palette.setColor(QPalette::Disabled, QPalette::Base, disabledFill());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, disabledBorder());
    palette.setColor(QPalette::Disabled, QPalette::Mid, disabledBorder());
    return palette;
}

void ThemeHelper::applyTheme(const QString& name)
{
    ApplyTheme(ParseTheme(name));
}

void ThemeHelper::ApplyTheme(Theme theme)
{
    // Read before m_theme is replaced, for comparison afterwards. Handlers of themeChanged already
    // see the new theme. Going from Default to Dark on a dark desktop emits both signals though no
    // colour differs; applying the same theme again emits none.
    const bool wasDark = dark();
    const bool changed = theme != m_theme;
    m_theme = theme;
    if (changed)
        emit themeChanged();
    if (wasDark != dark() || changed)
        emit colorsChanged();
}

bool ThemeHelper::applyBackdrop(const QString& name)
{
    // The flag lets the first call through even when its name equals the initial empty one.
    if (m_backdropApplied && name == m_backdrop)
        return false;
    // Must be worked out before m_backdrop is overwritten. A change from "Mica" to another name
    // that is not "Acrylic" emits backdropChanged alone, since the colours stay the same.
    const bool colors = !m_backdropApplied || IsAcrylic(name) != IsAcrylic(m_backdrop);
    m_backdropApplied = true;
    m_backdrop = name;
    emit backdropChanged();
    if (colors)
        emit colorsChanged();
    return true;
}

void ThemeHelper::SetDesktopDarkForTesting(std::optional<bool> dark)
{
    // An empty optional returns to the platform palette.
    m_desktopDarkOverride = dark;
    emit colorsChanged();
}

bool ThemeHelper::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver. A fixed light or dark theme ignores the desktop's palette. The event is passed
    // on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange && m_theme == Theme::Default)
        emit colorsChanged();
    return QObject::eventFilter(watched, event);
}
