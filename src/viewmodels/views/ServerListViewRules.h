#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the server list shows and does, independent of QML: latency colours,
// the search box's submit rule, the row's context menu and the one-shot scroll
// to the selection.
class ServerListViewRules
{
public:
    enum class LatencyLevel
    {
        Good,
        High,
        Fail
    };

    // 0 to 199 ms good, negative a failure, 200 ms and above or no value high.
    static LatencyLevel latencyLevel(std::optional<int> latencyMs);
    // The colour of a level in the light or dark theme, "#RRGGBB".
    static QString latencyColor(LatencyLevel level, bool dark);
    // A latency shows while there is one and no test of the row runs.
    static bool latencyTextVisible(bool hasLatency, bool isTesting);

    static double activeBadgeOpacity(bool isActive) { return isActive ? 1.0 : 0.0; }
    static double activeBadgeScale(bool isActive) { return isActive ? 1.0 : 0.92; }
    static bool connectModeIconVisible(const QString& mode) { return mode != QLatin1String("real"); }
    static bool realModeIconVisible(const QString& mode) { return mode == QLatin1String("real"); }
    // The mode a menu item sets, or none when the mode already has that value.
    static std::optional<QString> testModeChange(const QString& current, const QString& chosen);

    // A name shown on one line: line and paragraph breaks become spaces.
    static QString oneLine(const QString& text);

    // Where a change of the search box's text came from: only typing changes the
    // query, so a chosen suggestion shows its full name while the list stays
    // filtered by what was typed.
    enum class TextChangeReason
    {
        UserInput,
        ProgrammaticChange,
        SuggestionChosen
    };
    static bool textChangeUpdatesQuery(TextChangeReason reason) { return reason == TextChangeReason::UserInput; }
    // The query a typed text sets: the text without surrounding blanks.
    static QString searchQueryFromText(const QString& text);
    // Rows (by index into names) whose name contains the query ignoring case;
    // none for an empty query.
    static QList<int> suggestions(const QStringList& names, const QString& query);
    // The server a submitted text selects: the first whose name equals it
    // ignoring case, else the first whose name contains it; none for blank text
    // or no match.
    static std::optional<int> submitMatch(const QStringList& names, const QString& submitted);

    // A row's menu opens only for the one selected server, from an element.
    static bool contextMenuAllowed(int selectedCount, bool fromElement, bool rowIsSelectedServer);

    enum class MenuAction
    {
        TestLatency,
        ToggleFavorite,
        Edit,
        Share,
        Separator,
        Remove
    };
    struct MenuItem
    {
        MenuAction action;
        QString textKey; // empty for the separator
        QChar glyph;
        bool enabled;
    };
    static QList<MenuItem> contextMenuItems(bool isFavorite, bool canTestLatency, bool canEdit, bool canRemove);

    // A double tap selects the row unless it is selected already, then runs the
    // switch command when one is set and can run.
    struct DoubleTap
    {
        bool select;
        bool runSwitch;
    };
    static DoubleTap doubleTap(bool rowIsSelected, bool hasSwitchCommand, bool switchCanExecute);
};
