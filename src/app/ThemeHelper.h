#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The application theme (light, dark or the desktop's) and the main window's
// background variant, for every window at run time. Qt 6.4 has no colour-scheme
// query, so "Default" follows the platform palette: a dark window colour means
// a dark desktop. Windows and dialogs bind to the colours here, so a change
// reaches all of them at once.
class ThemeHelper : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY colorsChanged)
    Q_PROPERTY(QString backdrop READ backdrop NOTIFY backdropChanged)
    Q_PROPERTY(bool acrylic READ acrylic NOTIFY backdropChanged)
    Q_PROPERTY(QColor window READ window NOTIFY colorsChanged)
    Q_PROPERTY(QColor windowAlt READ windowAlt NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor text READ text NOTIFY colorsChanged)
    Q_PROPERTY(QColor subtleText READ subtleText NOTIFY colorsChanged)
    Q_PROPERTY(QColor border READ border NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentHover READ accentHover NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentPressed READ accentPressed NOTIFY colorsChanged)
    Q_PROPERTY(QColor disabledText READ disabledText NOTIFY colorsChanged)
    Q_PROPERTY(QColor disabledFill READ disabledFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor disabledBorder READ disabledBorder NOTIFY colorsChanged)
    Q_PROPERTY(QColor danger READ danger NOTIFY colorsChanged)
    Q_PROPERTY(QColor timestamp READ timestamp NOTIFY colorsChanged)
public:
    // Theme names as stored; anything else reads as Default.
    enum class Theme
    {
        Default,
        Light,
        Dark,
    };
    Q_ENUM(Theme)

    static Theme ParseTheme(const QString& name);
    static QString ThemeName(Theme theme);
    // "Acrylic" (exact) gives the acrylic variant; any other name, null included, Mica.
    static bool IsAcrylic(const QString& backdropName);
    // Whether a palette's window colour reads as a dark desktop.
    static bool IsDarkWindowColor(const QColor& window);

    static ThemeHelper* Instance();
    static ThemeHelper* create(QQmlEngine*, QJSEngine*);

    QString theme() const { return ThemeName(m_theme); }
    Theme themeValue() const { return m_theme; }
    // The resolved theme: Default becomes light or dark as the desktop is.
    bool dark() const;
    QString backdrop() const { return m_backdrop; }
    bool acrylic() const { return IsAcrylic(m_backdrop); }

    QColor window() const;
    QColor windowAlt() const;
    QColor surface() const;
    QColor text() const;
    QColor subtleText() const;
    QColor border() const;
    QColor accent() const;
    QColor accentText() const;
    // The accent fill under the pointer and while pressed; accentText stays readable on both.
    QColor accentHover() const;
    QColor accentPressed() const;
    // Controls that take no input: dimmed text, a flat fill and a faint outline.
    QColor disabledText() const;
    QColor disabledFill() const;
    QColor disabledBorder() const;
    QColor danger() const;
    QColor timestamp() const;

    // A message bar's colour by its severity (0 informational, 1 success,
    // 2 warning, 3 error; anything else informational) in the light or the
    // dark theme. Bindings pass `dark` so that they follow a change of theme.
    Q_INVOKABLE static QColor severityColor(int severity, bool dark);

    // The palette the controls are drawn with: every group from the colours
    // above, the disabled group dimmed. `raised` is for content on a surface
    // (dialogs), whose fields take the window colour to stand out.
    QPalette controlPalette(bool raised = false) const;

    Q_INVOKABLE void applyTheme(const QString& name);
    void ApplyTheme(Theme theme);
    // Returns whether anything changed (the same name twice changes nothing).
    Q_INVOKABLE bool applyBackdrop(const QString& name);

    // For tests and for desktops whose palette is not the application's.
    void SetDesktopDarkForTesting(std::optional<bool> dark);

signals:
    void themeChanged();
    void colorsChanged();
    void backdropChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ThemeHelper(QObject* parent = nullptr);
    bool desktopDark() const;

    Theme m_theme = Theme::Default;
    QString m_backdrop;
    bool m_backdropApplied = false;
    std::optional<bool> m_desktopDarkOverride;
};
