#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The views' binding rules as one object QML calls, so the views only bind:
// the app registers one instance as the singleton "ViewRules" of its module.
class ViewRules : public QObject
{
    Q_OBJECT

public:
    explicit ViewRules(QObject* parent = nullptr);

    // Server list. A latency is a number or undefined/null (untested).
    Q_INVOKABLE static QString latencyColor(const QVariant& latencyMs, bool dark);
    Q_INVOKABLE static bool latencyTextVisible(bool hasLatency, bool isTesting);
    Q_INVOKABLE static double activeBadgeOpacity(bool isActive);
    Q_INVOKABLE static double activeBadgeScale(bool isActive);
    Q_INVOKABLE static bool connectModeIconVisible(const QString& mode);
    Q_INVOKABLE static bool realModeIconVisible(const QString& mode);
    Q_INVOKABLE static QString oneLine(const QString& text);
    Q_INVOKABLE static QString searchQueryFromText(const QString& text);
    // Index into names of the server a submitted text selects, or -1.
    Q_INVOKABLE static int submitMatch(const QStringList& names, const QString& submitted);
    Q_INVOKABLE static QVariantList suggestions(const QStringList& names, const QString& query);
    Q_INVOKABLE static bool contextMenuAllowed(int selectedCount, bool fromElement, bool rowIsSelectedServer);
    // Items as maps: action (text), textKey, glyph, enabled, separator.
    Q_INVOKABLE static QVariantList contextMenuItems(bool isFavorite, bool canTestLatency, bool canEdit, bool canRemove);

    // Detail pane. Visibility as the view models give it (0 Visible, 1 Collapsed).
    Q_INVOKABLE static int aiSectionTopMargin(int groupVisibility);
    Q_INVOKABLE static QString aiLightColor(const QString& brushRole, bool dark);
    Q_INVOKABLE static bool canCopy(const QString& shareLink);
    // The address a link button's tag opens, or the empty text.
    Q_INVOKABLE static QString aiLinkTarget(const QString& tag);

    // Control panel.
    Q_INVOKABLE static QVariant tunSwitchWrite(bool bindingsInitialised, bool byUser, bool switchOn, bool viewModelTunMode);
    Q_INVOKABLE static QString runningColor(bool running, bool dark);
    Q_INVOKABLE static bool routingItemChecked(const QString& routingMode, const QString& item);

    // Tray panel.
    Q_INVOKABLE static QVariantList glyphPoints(bool running);
    Q_INVOKABLE static double glyphStrokeThickness(bool running);
    Q_INVOKABLE static QString glyphTooltipKey(bool running);
    Q_INVOKABLE static double glyphOpacity(bool connectEnabled);
    Q_INVOKABLE static bool needsMorph(bool running, bool glyphShowsStop);
    Q_INVOKABLE static bool switchWrites(bool enabled, bool switchOn, bool viewModelValue);

    // Settings page.
    Q_INVOKABLE static QString OnOffLabel(bool on);
    Q_INVOKABLE static QString colorOrFallback(const QString& stored, const QString& fallback);
    // Visibility (0 Visible, 1 Collapsed) as a bool for QML's visible.
    Q_INVOKABLE static bool isVisible(const QVariant& visibility);
};
