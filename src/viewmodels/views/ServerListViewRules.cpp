/*
 * Holds the decisions of the server list as stateless functions: latency levels and colours,
 * search, the row menu and the double tap. A latency becomes a level first and a colour second.
 * Search results are indexes into the names list passed in, so they hold only while the caller's
 * list keeps its order.
 */
#include "viewmodels/views/ServerListViewRules.h"

#include "util/TextRules.h"

ServerListViewRules::LatencyLevel ServerListViewRules::latencyLevel(std::optional<int> latencyMs)
{
    // A missing value counts as High and not as Fail, so a row without a result does not look
    // broken.
    if (!latencyMs)
        return LatencyLevel::High;
    if (*latencyMs < 0)
        return LatencyLevel::Fail;
    return *latencyMs < 200 ? LatencyLevel::Good : LatencyLevel::High;
}

QString ServerListViewRules::latencyColor(LatencyLevel level, bool dark)
{
    // Dark backgrounds need the lighter shades to keep their contrast.
    switch (level) {
    case LatencyLevel::Good:
        return dark ? QStringLiteral("#4ADE80") : QStringLiteral("#15803D");
    case LatencyLevel::Fail:
        return dark ? QStringLiteral("#F87171") : QStringLiteral("#B91C1C");
    case LatencyLevel::High:
        break;
    }
    return dark ? QStringLiteral("#FBBF24") : QStringLiteral("#B45309");
}

bool ServerListViewRules::latencyTextVisible(bool hasLatency, bool isTesting)
{
    return hasLatency && !isTesting;
}

std::optional<QString> ServerListViewRules::testModeChange(const QString& current, const QString& chosen)
{
    if (current == chosen)
        return std::nullopt;
    return chosen;
}

QString ServerListViewRules::oneLine(const QString& text)
{
    // Works on a copy and swaps one character for one, so the length stays the same: "a\r\nb"
    // becomes "a", two spaces and "b".
    QString line = text;
    for (QChar& c : line) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0085) || c == u'\v' || c == u'\f')
            c = u' ';
    }
    return line;
}

QString ServerListViewRules::searchQueryFromText(const QString& text)
{
    return TextRules::Trim(text);
}

QList<int> ServerListViewRules::suggestions(const QStringList& names, const QString& query)
{
    QList<int> found;
    // Without this test an empty query could match every name, since every text contains the empty
    // one.
    if (query.isEmpty())
        return found;
    for (int i = 0; i < names.size(); ++i) {
        if (TextRules::ContainsIgnoreCase(names[i], query))
            found.append(i);
    }
    return found;
}

std::optional<int> ServerListViewRules::submitMatch(const QStringList& names, const QString& submitted)
{
    const QString text = TextRules::Trim(submitted);
    if (text.isEmpty())
        return std::nullopt;
    // The whole list is searched for an equal name before any partial match counts. With "Tokyo 2"
    // and "Tokyo", submitting "tokyo" gives index 1, although index 0 contains the text too.
    for (int i = 0; i < names.size(); ++i) {
        if (TextRules::EqualsIgnoreCase(names[i], text))
            return i;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (TextRules::ContainsIgnoreCase(names[i], text))
            return i;
    }
    return std::nullopt;
}

bool ServerListViewRules::contextMenuAllowed(int selectedCount, bool fromElement, bool rowIsSelectedServer)
{
    return selectedCount <= 1 && fromElement && rowIsSelectedServer;
}

QList<ServerListViewRules::MenuItem> ServerListViewRules::contextMenuItems(bool isFavorite, bool canTestLatency, bool canEdit,
                                                                           bool canRemove)
{
    // The list order is the menu order. Entries that cannot run stay in the list with enabled
    // false, so the positions do not shift.
    return {
        {MenuAction::TestLatency, QStringLiteral("ServerList_TestNodeLatency"), QChar(0xF42F), canTestLatency},
        {MenuAction::ToggleFavorite, isFavorite ? QStringLiteral("ServerList_RemoveFavorite") : QStringLiteral("ServerList_AddFavorite"),
         isFavorite ? QChar(0xE8D9) : QChar(0xE734), true},
        {MenuAction::Edit, QStringLiteral("ServerList_Edit"), QChar(0xE70F), canEdit},
        {MenuAction::Share, QStringLiteral("ServerList_Share"), QChar(0xE72D), true},
        {MenuAction::Separator, QString(), QChar(), true},
        {MenuAction::Remove, QStringLiteral("ServerList_Delete"), QChar(0xE74D), canRemove},
    };
}

ServerListViewRules::DoubleTap ServerListViewRules::doubleTap(bool rowIsSelected, bool hasSwitchCommand, bool switchCanExecute)
{
    // The two answers are independent: a row already selected can still run the switch command,
    // and a new row is selected even when the command cannot run.
    return {!rowIsSelected, hasSwitchCommand && switchCanExecute};
}
