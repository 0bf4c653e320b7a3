/*
 * Pins down the decisions a server list takes from plain values: how a latency is graded and
 * coloured, which names a search finds, what the context menu offers and what a double tap does.
 * These rules are called on the type itself, without an object, so the tests need no fixture and
 * no window, and several of them walk a table of inputs and expected results. The scroll state is
 * the exception: it remembers earlier calls, so its test is one sequence in which every step
 * depends on those before it.
 */
#include "viewmodels/views/ServerListViewRules.h"
#include "viewmodels/views/InitialScrollState.h"

#include <gtest/gtest.h>

using ListRules = ServerListViewRules;
using LatencyLevel = ServerListViewRules::LatencyLevel;

TEST(ServerListViewRulesTest, LatencyLevelsAtTheirEdges)
{
    // Good ends at 199 ms and High begins at 200. A negative number of any size means Fail, while
    // a missing value counts as High and not as Fail.
    const struct
    {
        std::optional<int> ms;
        LatencyLevel level;
    } cases[] = {
        {0, LatencyLevel::Good},  {199, LatencyLevel::Good},   {200, LatencyLevel::High},          {5000, LatencyLevel::High},
        {-1, LatencyLevel::Fail}, {-9999, LatencyLevel::Fail}, {std::nullopt, LatencyLevel::High},
    };
    // The failure message prints 12345 for the case without a value, because an empty optional
    // must not be dereferenced.
    for (const auto& c : cases)
        EXPECT_EQ(ListRules::latencyLevel(c.ms), c.level) << (c.ms ? *c.ms : 12345);
}

TEST(ServerListViewRulesTest, LatencyColoursDifferPerLevelAndTheme)
{
    for (bool dark : {false, true}) {
        const QString good = ListRules::latencyColor(LatencyLevel::Good, dark);
        const QString high = ListRules::latencyColor(LatencyLevel::High, dark);
        const QString fail = ListRules::latencyColor(LatencyLevel::Fail, dark);
        EXPECT_NE(good, high);
        EXPECT_NE(good, fail);
        EXPECT_NE(high, fail);
        // Only Good is compared across themes; the loop makes that comparison from both sides.
        EXPECT_NE(good, ListRules::latencyColor(LatencyLevel::Good, !dark));
    }
}

TEST(ServerListViewRulesTest, LatencyTextHiddenWhileTestingOrWithoutValue)
{
    EXPECT_TRUE(ListRules::latencyTextVisible(true, false));
    EXPECT_FALSE(ListRules::latencyTextVisible(true, true));
    EXPECT_FALSE(ListRules::latencyTextVisible(false, false));
    EXPECT_FALSE(ListRules::latencyTextVisible(false, true));
}

TEST(ServerListViewRulesTest, TestModeIndicatorsAndMenu)
{
    EXPECT_TRUE(ListRules::connectModeIconVisible(QStringLiteral("connect")));
    EXPECT_TRUE(ListRules::connectModeIconVisible(QStringLiteral("Real"))); // ordinal
    EXPECT_FALSE(ListRules::connectModeIconVisible(QStringLiteral("real")));
    EXPECT_TRUE(ListRules::realModeIconVisible(QStringLiteral("real")));
    EXPECT_FALSE(ListRules::realModeIconVisible(QStringLiteral("REAL")));
    // Choosing the mode that is already set gives no value, so a caller can tell "nothing to do"
    // from a new mode.
    EXPECT_FALSE(ListRules::testModeChange(QStringLiteral("real"), QStringLiteral("real")).has_value());
    EXPECT_EQ(ListRules::testModeChange(QStringLiteral("connect"), QStringLiteral("real")), QStringLiteral("real"));
}

TEST(ServerListViewRulesTest, OnlyTypingChangesTheQuery)
{
    EXPECT_TRUE(ListRules::textChangeUpdatesQuery(ListRules::TextChangeReason::UserInput));
    EXPECT_FALSE(ListRules::textChangeUpdatesQuery(ListRules::TextChangeReason::SuggestionChosen));
    EXPECT_FALSE(ListRules::textChangeUpdatesQuery(ListRules::TextChangeReason::ProgrammaticChange));
    // Only the ends are trimmed: the space inside "tok yo" belongs to the query.
    EXPECT_EQ(ListRules::searchQueryFromText(QStringLiteral("  tok yo \t")), QStringLiteral("tok yo"));
}

TEST(ServerListViewRulesTest, SuggestionsContainTheQueryIgnoringCase)
{
    const QStringList names{QStringLiteral("Tokyo 1"), QStringLiteral("Osaka"), QStringLiteral("TOKYO 2"), QStringLiteral("东京")};
    // The results are positions in the list that was passed in, in list order: "Tokyo 1" is 0 and
    // "TOKYO 2" is 2.
    EXPECT_EQ(ListRules::suggestions(names, QStringLiteral("tokyo")), (QList<int>{0, 2}));
    EXPECT_EQ(ListRules::suggestions(names, QStringLiteral("东")), (QList<int>{3}));
    // An empty query suggests nothing, although every name contains the empty string.
    EXPECT_TRUE(ListRules::suggestions(names, QString()).isEmpty());
}

TEST(ServerListViewRulesTest, SubmitPrefersExactMatchThenContains)
{
    const QStringList names{QStringLiteral("HK Premium"), QStringLiteral("hk"), QStringLiteral("Tokyo"), QStringLiteral("Seoul HK")};
    const struct
    {
        QString submitted;
        std::optional<int> index;
    } cases[] = {
        {QStringLiteral("HK"), 1},       // exact ignoring case beats an earlier "contains"
        {QStringLiteral("  tokyo "), 2}, // trimmed
        {QStringLiteral("premium"), 0},  // first that contains
        {QStringLiteral("seoul"), 3},    {QStringLiteral("nowhere"), std::nullopt}, {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListRules::submitMatch(names, c.submitted), c.index) << c.submitted.toStdString();
}

TEST(ServerListViewRulesTest, ContextMenuOnlyForTheOneSelectedRow)
{
    // Permission needs all three at once: exactly one row selected, a click that came from an
    // element, and that element's row being the selected one. Every refused case breaks at least
    // one of these.
    const struct
    {
        int selected;
        bool fromElement;
        bool rowSelected;
        bool allowed;
    } cases[] = {
        {1, true, true, true}, {1, true, false, false}, {2, true, true, false}, {1, false, true, false}, {0, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListRules::contextMenuAllowed(c.selected, c.fromElement, c.rowSelected), c.allowed)
            << c.selected << c.fromElement << c.rowSelected;
}

TEST(ServerListViewRulesTest, ContextMenuItemsInOrderWithTheirStates)
{
    using A = ListRules::MenuAction;
    const auto items = ListRules::contextMenuItems(false, false, true, false);
    // Fatal on a wrong size, because the loop and the checks below index up to 5.
    ASSERT_EQ(items.size(), 6);
    const A order[] = {A::TestLatency, A::ToggleFavorite, A::Edit, A::Share, A::Separator, A::Remove};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(items[i].action, order[i]);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[1].textKey, QStringLiteral("ServerList_AddFavorite"));
    EXPECT_EQ(items[1].glyph, QChar(0xE734));
    EXPECT_TRUE(items[2].enabled);
    EXPECT_FALSE(items[5].enabled);

    // All four arguments are the opposite of the first call, so the favourite text and the enabled
    // states are seen both ways.
    const auto fav = ListRules::contextMenuItems(true, true, false, true);
    EXPECT_EQ(fav[1].textKey, QStringLiteral("ServerList_RemoveFavorite"));
    EXPECT_EQ(fav[1].glyph, QChar(0xE8D9));
    EXPECT_TRUE(fav[0].enabled);
    EXPECT_FALSE(fav[2].enabled);
    EXPECT_TRUE(fav[5].enabled);
}

TEST(ServerListViewRulesTest, DoubleTapSelectsThenSwitchesWhenItCan)
{
    // Only a row that is not yet selected asks for a selection. The switch needs both the second
    // and the third argument, so either one being false prevents it.
    EXPECT_TRUE(ListRules::doubleTap(false, true, true).select);
    EXPECT_FALSE(ListRules::doubleTap(true, true, true).select);
    EXPECT_TRUE(ListRules::doubleTap(true, true, true).runSwitch);
    EXPECT_FALSE(ListRules::doubleTap(false, true, false).runSwitch);
    EXPECT_FALSE(ListRules::doubleTap(false, false, true).runSwitch);
}

TEST(ServerListViewRulesTest, ScrollsToTheSelectionOnceAndAfterEachReveal)
{
    InitialScrollState s;
    EXPECT_FALSE(s.shouldQueue(false));
    ASSERT_TRUE(s.shouldQueue(true));
    // A run that comes too early does not use up the request: the next line succeeds without
    // another shouldQueue.
    EXPECT_FALSE(s.runQueued(false, true)); // not loaded yet: try again later
    EXPECT_TRUE(s.runQueued(true, true));
    EXPECT_FALSE(s.shouldQueue(true)); // further selection changes do not scroll
    EXPECT_FALSE(s.runQueued(true, true));
    // Arms the state again after the one scroll was spent, so a selection can be queued and run
    // once more.
    s.revealRequested();
    EXPECT_TRUE(s.shouldQueue(true));
    EXPECT_TRUE(s.runQueued(true, true));
}

TEST(ServerListViewRulesTest, NamesShowOnOneLine)
{
    // Each line break character becomes one space, so "\r\n" leaves two spaces between b and c.
    EXPECT_EQ(ListRules::oneLine(QStringLiteral("a\nb\r\nc")), QStringLiteral("a b  c"));
    EXPECT_EQ(ListRules::oneLine(QStringLiteral("x") + QChar(0x2028) + QStringLiteral("y")), QStringLiteral("x y"));
    // Markup passes through unchanged; this rule only deals with line breaks.
    EXPECT_EQ(ListRules::oneLine(QStringLiteral("<b>bold</b>")), QStringLiteral("<b>bold</b>"));
}
