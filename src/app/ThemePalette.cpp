#include "app/ThemePalette.h"

#include "app/AppLog.h"
#include "app/ThemeHelper.h"

#include <QPalette>
#include <QVariant>

namespace {

// The palette roles as the QML palette object names them.
struct RoleName
{
    QPalette::ColorRole role;
    const char* name;
};
constexpr RoleName Roles[] = {
    {QPalette::Window, "window"},
    {QPalette::WindowText, "windowText"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternateBase"},
    {QPalette::Text, "text"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "buttonText"},
    {QPalette::BrightText, "brightText"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlightedText"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::ToolTipBase, "toolTipBase"},
    {QPalette::ToolTipText, "toolTipText"},
    {QPalette::PlaceholderText, "placeholderText"},
    {QPalette::Link, "link"},
};

QObject* paletteOf(QObject* object)
{
    if (!object || object->metaObject()->indexOfProperty("palette") < 0)
        return nullptr;
    return object->property("palette").value<QObject*>();
}

} // namespace

ThemePalette::ThemePalette(QObject* parent) : QObject(parent)
{
    connect(ThemeHelper::Instance(), &ThemeHelper::colorsChanged, this, &ThemePalette::apply);
}

void ThemePalette::setRaised(bool raised)
{
    if (m_raised == raised)
        return;
    m_raised = raised;
    emit raisedChanged();
    apply();
}

QObject* ThemePalette::PaletteOwner(QObject* from)
{
    for (QObject* object = from; object; object = object->parent()) {
        if (paletteOf(object))
            return object;
    }
    return nullptr;
}

void ThemePalette::componentComplete()
{
    m_complete = true;
    m_owner = PaletteOwner(parent());
    if (!m_owner)
        qCWarning(lcApp) << "ThemePalette has no enclosing object with a palette";
    apply();
}

void ThemePalette::apply()
{
    if (!m_complete)
        return;
    QObject* palette = paletteOf(m_owner);
    if (!palette)
        return;
    const QPalette colours = ThemeHelper::Instance()->controlPalette(m_raised);
    // The palette object's own roles set every group; its "disabled" group
    // then takes the dimmed colours.
    for (const RoleName& role : Roles)
        palette->setProperty(role.name, colours.color(QPalette::Active, role.role));
    if (QObject* disabled = palette->property("disabled").value<QObject*>()) {
        for (const RoleName& role : Roles)
            disabled->setProperty(role.name, colours.color(QPalette::Disabled, role.role));
    }
}
