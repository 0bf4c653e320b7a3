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

void ThemePalette::classBegin()
{
    // Declared ahead of its owner's content, it is made before that content:
    // written now, the colours reach each control as it is created instead of
    // being pushed down a finished tree role by role.
    m_owner = PaletteOwner(parent());
    apply();
}

void ThemePalette::componentComplete()
{
    if (!m_owner)
        m_owner = PaletteOwner(parent());
    if (!m_owner)
        qCWarning(lcApp) << "ThemePalette has no enclosing object with a palette";
    apply();
}

void ThemePalette::apply()
{
    QObject* palette = paletteOf(m_owner);
    if (!palette)
        return;
    const QPalette colours = ThemeHelper::Instance()->controlPalette(m_raised);
    // Every role written is pushed down the owner's whole tree, so only the
    // roles that differ are written: a view inside a window of the same theme
    // writes nothing. The palette object's own roles set every group; its
    // "disabled" group then takes the dimmed colours.
    const auto write = [](QObject* group, QPalette::ColorGroup from, const QPalette& colours) {
        for (const RoleName& role : Roles) {
            const QColor colour = colours.color(from, role.role);
            if (group->property(role.name).value<QColor>() != colour)
                group->setProperty(role.name, colour);
        }
    };
    write(palette, QPalette::Active, colours);
    if (QObject* disabled = palette->property("disabled").value<QObject*>())
        write(disabled, QPalette::Disabled, colours);
}
