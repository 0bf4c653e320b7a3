#include "viewmodels/views/TrayPanelViewRules.h"

QList<QPointF> TrayPanelViewRules::glyphPoints(bool running)
{
    if (running)
        return {{5, 5}, {19, 5}, {19, 19}, {5, 19}};
    // The triangle repeats its tip so both shapes have four points to morph.
    return {{6, 4.5}, {20, 12}, {20, 12}, {6, 19.5}};
}

TrayPanelViewRules::GlyphLook TrayPanelViewRules::glyphLook(bool running)
{
    if (running)
        return {true, true, 8.0, QStringLiteral("ControlPanel_Stop")};
    return {false, false, 1.4, QStringLiteral("ControlPanel_Start")};
}
