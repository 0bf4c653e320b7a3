#pragma once

#include <QList>
#include <QPointF>
#include <QString>

// Binding rules of the tray panel: the connect glyph's shapes and looks, and
// the state the routing buttons and switches must show after a click.
class TrayPanelViewRules
{
public:
    // Start point then the three segment points.
    static QList<QPointF> glyphPoints(bool running);

    struct GlyphLook
    {
        bool strokeIsStopColor; // else the idle colour
        bool fillOpaque;        // else the stop colour with alpha 0
        double strokeThickness;
        QString tooltipKey;
    };
    static GlyphLook glyphLook(bool running);
    static double glyphOpacity(bool connectEnabled) { return connectEnabled ? 1.0 : 0.4; }
    // A morph runs only when the shown shape differs from the running state,
    // and only with animations on; otherwise the glyph snaps.
    static bool needsMorph(bool running, bool glyphShowsStop) { return running != glyphShowsStop; }
    static constexpr int MorphDurationMs = 300;

    // After a click the routing buttons show the view model's state again, so a
    // refused choice falls back: the button checked is the one of the mode in force.
    static bool routingButtonChecked(bool buttonIsGlobal, bool isSmartRouting, bool isGlobalRouting)
    {
        return buttonIsGlobal ? isGlobalRouting : isSmartRouting;
    }
    static QString routingParameter(bool global) { return global ? QStringLiteral("global") : QStringLiteral("smart"); }
    // A switch toggled by the user writes its value only while it is enabled and
    // differs; either way it then shows the view model's value.
    static bool switchWrites(bool enabled, bool switchOn, bool viewModelValue) { return enabled && switchOn != viewModelValue; }
    // Which application icon the panel shows.
    static QString appIconName(bool showsRunning) { return showsRunning ? QStringLiteral("running") : QStringLiteral("idle"); }
};
