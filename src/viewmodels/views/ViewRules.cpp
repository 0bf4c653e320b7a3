/*
 * Adapts the typed rule classes to values QML can pass and read. Apart from isVisible, the methods
 * forward to one of the rule classes and only convert on the way: QVariant arguments become typed
 * ones, and optionals, structs and typed lists become plain values, maps and variant lists. No
 * state is kept, so calls may come in any order. A missing result has a different form by type: -1
 * for an index, an empty text for an address, an invalid QVariant for a switch write.
 */
#include "viewmodels/views/ViewRules.h"

#include "viewmodels/views/ControlPanelViewRules.h"
#include "viewmodels/views/PersonalizeViewRules.h"
#include "viewmodels/views/ServerDetailViewRules.h"
#include "viewmodels/views/ServerListViewRules.h"
#include "viewmodels/views/TrayPanelViewRules.h"

namespace {

std::optional<int> latencyOf(const QVariant& value)
{
    // Undefined arrives from QML as an invalid variant and null as a null one. Both mean untested
    // and must not reach toInt, which would turn them into 0, a good latency.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const int ms = value.toInt(&ok);
    // A value that does not convert to a number counts as no latency, not as 0 ms.
    return ok ? std::optional<int>(ms) : std::nullopt;
}

// These texts are the "action" entries of the maps contextMenuItems builds, so a renamed text also
// has to change wherever that entry is read.
QString actionName(ServerListViewRules::MenuAction action)
{
    using A = ServerListViewRules::MenuAction;
    switch (action) {
    case A::TestLatency:
        return QStringLiteral("testLatency");
    case A::ToggleFavorite:
        return QStringLiteral("toggleFavorite");
    case A::Edit:
        return QStringLiteral("edit");
    case A::Share:
        return QStringLiteral("share");
    case A::Separator:
        return QStringLiteral("separator");
    case A::Remove:
        return QStringLiteral("remove");
    }
    // Reached only for a value outside the enum; the switch has no default, which lets a compiler
    // point out an action added without a name.
    return QString();
}

} // namespace

ViewRules::ViewRules(QObject* parent) : QObject(parent)
{}

QString ViewRules::latencyColor(const QVariant& latencyMs, bool dark)
{
    // Three steps: variant to optional, optional to level, level to colour. Null gives no value
    // and so the High colour, -1 the Fail colour and 120 the Good one.
    return ServerListViewRules::latencyColor(ServerListViewRules::latencyLevel(latencyOf(latencyMs)), dark);
}

bool ViewRules::latencyTextVisible(bool hasLatency, bool isTesting)
{
    return ServerListViewRules::latencyTextVisible(hasLatency, isTesting);
}

double ViewRules::activeBadgeOpacity(bool isActive)
{
    return ServerListViewRules::activeBadgeOpacity(isActive);
}
double ViewRules::activeBadgeScale(bool isActive)
{
    return ServerListViewRules::activeBadgeScale(isActive);
}

bool ViewRules::connectModeIconVisible(const QString& mode)
{
    return ServerListViewRules::connectModeIconVisible(mode);
}

bool ViewRules::realModeIconVisible(const QString& mode)
{
    return ServerListViewRules::realModeIconVisible(mode);
}

QString ViewRules::oneLine(const QString& text)
{
    return ServerListViewRules::oneLine(text);
}

QString ViewRules::searchQueryFromText(const QString& text)
{
    return ServerListViewRules::searchQueryFromText(text);
}

int ViewRules::submitMatch(const QStringList& names, const QString& submitted)
{
    // Index 0 is a valid match, so a caller has to compare with -1 and not test the number for
    // truth.
    return ServerListViewRules::submitMatch(names, submitted).value_or(-1);
}

QVariantList ViewRules::suggestions(const QStringList& names, const QString& query)
{
    QVariantList rows;
    for (int i : ServerListViewRules::suggestions(names, query))
        rows.append(i);
    return rows;
}

bool ViewRules::contextMenuAllowed(int selectedCount, bool fromElement, bool rowIsSelectedServer)
{
    return ServerListViewRules::contextMenuAllowed(selectedCount, fromElement, rowIsSelectedServer);
}

QVariantList ViewRules::contextMenuItems(bool isFavorite, bool canTestLatency, bool canEdit, bool canRemove)
{
    QVariantList items;
    for (const auto& item : ServerListViewRules::contextMenuItems(isFavorite, canTestLatency, canEdit, canRemove)) {
        // A null glyph becomes an empty text, because a QString made from it would hold one U+0000
        // character. The separator is flagged on its own, so a view need not compare action texts.
        items.append(QVariantMap{
            {QStringLiteral("action"), actionName(item.action)},
            {QStringLiteral("textKey"), item.textKey},
            {QStringLiteral("glyph"), item.glyph.isNull() ? QString() : QString(item.glyph)},
            {QStringLiteral("enabled"), item.enabled},
            {QStringLiteral("separator"), item.action == ServerListViewRules::MenuAction::Separator},
        });
    }
    return items;
}

int ViewRules::aiSectionTopMargin(int groupVisibility)
{
    // Any number other than Visible is treated as Collapsed: 0 gives a top margin of 0, while 1 or
    // an unknown 7 gives 16.
    const Visibility v = groupVisibility == int(Visibility::Visible) ? Visibility::Visible : Visibility::Collapsed;
    return ServerDetailViewRules::AiSectionMargin(v).top;
}

QString ViewRules::aiLightColor(const QString& brushRole, bool dark)
{
    return ServerDetailViewRules::lightColor(ServerDetailViewRules::lightLevel(brushRole), dark);
}

bool ViewRules::canCopy(const QString& shareLink)
{
    return ServerDetailViewRules::canCopy(shareLink);
}

QString ViewRules::aiLinkTarget(const QString& tag)
{
    const auto url = ServerDetailViewRules::aiLinkTarget(tag);
    // The text comes from the parsed URL and not from the tag, so it is the address that passed
    // the checks.
    return url ? url->toString() : QString();
}

QVariant ViewRules::tunSwitchWrite(bool bindingsInitialised, bool byUser, bool switchOn, bool viewModelTunMode)
{
    const auto write = ControlPanelViewRules::tunSwitchWrite(bindingsInitialised, byUser, switchOn, viewModelTunMode);
    // False is a real write here, so "no write" needs its own form: the invalid variant, which QML
    // sees as undefined. A caller must test for undefined, not for truth.
    return write ? QVariant(*write) : QVariant();
}

QString ViewRules::runningColor(bool running, bool dark)
{
    return ControlPanelViewRules::runningColor(running, dark);
}

bool ViewRules::routingItemChecked(const QString& routingMode, const QString& item)
{
    return ControlPanelViewRules::routingItemChecked(routingMode, item);
}

QVariantList ViewRules::glyphPoints(bool running)
{
    // Order and count are kept, because a morph pairs the four points of one shape with the four
    // of the other.
    QVariantList points;
    for (const QPointF& p : TrayPanelViewRules::glyphPoints(running))
        points.append(p);
    return points;
}

double ViewRules::glyphStrokeThickness(bool running)
{
    return TrayPanelViewRules::glyphLook(running).strokeThickness;
}
QString ViewRules::glyphTooltipKey(bool running)
{
    return TrayPanelViewRules::glyphLook(running).tooltipKey;
}
double ViewRules::glyphOpacity(bool connectEnabled)
{
    return TrayPanelViewRules::glyphOpacity(connectEnabled);
}

bool ViewRules::needsMorph(bool running, bool glyphShowsStop)
{
    return TrayPanelViewRules::needsMorph(running, glyphShowsStop);
}

bool ViewRules::switchWrites(bool enabled, bool switchOn, bool viewModelValue)
{
    return TrayPanelViewRules::switchWrites(enabled, switchOn, viewModelValue);
}

QString ViewRules::OnOffLabel(bool on)
{
    return PersonalizeViewRules::OnOffLabel(on);
}

QString ViewRules::colorOrFallback(const QString& stored, const QString& fallback)
{
    return PersonalizeViewRules::colorOrFallback(stored, fallback);
}

bool ViewRules::isVisible(const QVariant& visibility)
{
    if (!visibility.isValid() || visibility.isNull())
        return false;
    // Bool is handled before the number: true converts to 1, which would read as Collapsed and
    // hide the item.
    if (visibility.typeId() == QMetaType::Bool)
        return visibility.toBool();
    return visibility.toInt() == int(Visibility::Visible);
}
