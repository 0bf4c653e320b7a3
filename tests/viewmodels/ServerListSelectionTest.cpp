/*
 * Drives the view model through selectRow() and checks three things that can differ: the selected
 * rows, the current row and the selected server. Clicks, sorting, searching and dragging all act
 * on the visible list, so the expected rows are positions in that list and not in the full one.
 * The tests start from load(), which already selects a server, and settle before a view model is
 * replaced so that no selection save is left running.
 */
#include "ServerListFixture.h"

#include "viewmodels/ReorderableListModel.h"

#include <QSignalSpy>

// The list view's selection as the view model keeps it: the rows a click
// selects, the row a range starts from, and the rows following the servers
// when the visible list changes.
class ServerListSelectionTest : public ServerListFixture
{
protected:
    // Rows 0 to 4 show a to e, so row 3 in a case is server "d" until the list is sorted, searched
    // or dragged.
    void loadFive() { load({server("a"), server("b"), server("c"), server("d"), server("e")}); }
    QString selectedName() const { return vm->SelectedServer() ? vm->SelectedServer()->nameText() : QStringLiteral("<none>"); }
};

TEST_F(ServerListSelectionTest, ClicksSelectRowsAsAListViewDoes)
{
    struct Click
    {
        int row;
        bool toggle;
        bool extend;
    };
    struct Case
    {
        const char* what;
        QList<Click> clicks;
        QList<int> rows;
        int currentRow;
        const char* selected;
    };
    // After a range the current row is its lower end in both cases here: 1 for 3 up to 1, and 2
    // for 2 down to 4. The selected server stays if the range still holds it ("d" at 3); otherwise
    // the range's first row supplies it, as "c" does when "a" at 0 drops out.
    const Case cases[] = {
        {"a click selects its row alone", {{1, false, false}, {3, false, false}}, {3}, 3, "d"},
        {"toggle adds a row; the first stays the selected server", {{1, false, false}, {3, true, false}}, {1, 3}, 3, "b"},
        {"toggle takes the selected server's row out: the next row becomes it",
         {{1, false, false}, {3, true, false}, {1, true, false}},
         {3},
         3,
         "d"},
        {"toggle takes the last row out: nothing is selected", {{1, false, false}, {1, true, false}}, {}, -1, "<none>"},
        {"extend takes the rows from the last click, either way", {{3, false, false}, {1, false, true}}, {1, 2, 3}, 1, "d"},
        {"extend ranges from a row added with toggle", {{0, false, false}, {2, true, false}, {4, false, true}}, {2, 3, 4}, 2, "c"},
        {"extend without a current row selects the row alone", {{2, false, true}}, {2}, 2, "c"},
        {"a row outside the list changes nothing", {{1, false, false}, {9, false, false}, {-1, true, false}}, {1}, 1, "b"},
    };
    for (const Case& c : cases) {
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        loadFive();
        // Loading selects a server by itself. Clearing it gives the clicks a start with no current
        // row, which the case of an extend as the first click depends on.
        vm->SetSelectedServer(nullptr);
        for (const Click& click : c.clicks)
            vm->selectRow(click.row, click.toggle, click.extend);
        EXPECT_EQ(vm->SelectedRows(), c.rows) << c.what;
        EXPECT_EQ(vm->CurrentRow(), c.currentRow) << c.what;
        EXPECT_EQ(selectedName(), QString::fromLatin1(c.selected)) << c.what;
        EXPECT_EQ(vm->SelectedServerCount(), int(c.rows.size())) << c.what;
        // The next round replaces the view model, so its pending save has to end first.
        settle();
    }
}

TEST_F(ServerListSelectionTest, RowsFollowTheSelectedServersWhenTheVisibleListChanges)
{
    // The protocols are chosen so that sorting by them changes the order: shadowsocks, trojan,
    // vless, vmess puts c, b, d, a in rows 0 to 3.
    load({server("a", {}, QStringLiteral("vmess")), server("b", {}, QStringLiteral("trojan")),
          server("c", {}, QStringLiteral("shadowsocks")), server("d", {}, QStringLiteral("vless"))});
    vm->selectRow(1, false, false); // b
    vm->selectRow(3, true, false);  // d
    QSignalSpy rowsChanged(vm.get(), &ServerListViewModel::selectedRowsChanged);

    vm->SetSortMode(ServerSortMode::Protocol); // c, b, d, a
    EXPECT_EQ(visible(), (QStringList{"c", "b", "d", "a"}));
    // "b" stays at row 1 and "d" goes from 3 to 2. The toggle had left the current row at 3; the
    // rebuild puts it on the row of "b", and one signal covers the whole change.
    EXPECT_EQ(vm->SelectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(vm->CurrentRow(), 1); // the range starts at the selected server again
    EXPECT_EQ(rowsChanged.count(), 1);

    vm->SetSearchQuery(QStringLiteral("d")); // d alone; b is hidden
    // Only "d" has a row now. The selected server is still "b", which has none, hence the current
    // row of -1. Hiding "b" does not drop it from the selection, so both rows return once the
    // query is empty.
    EXPECT_EQ(vm->SelectedRows(), QList<int>{0});
    EXPECT_EQ(vm->CurrentRow(), -1);
    vm->SetSearchQuery(QString());
    EXPECT_EQ(vm->SelectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(vm->GetSelectedServersSnapshot(), (QList<ServerPtr>{byName("b"), byName("d")}));

    // A change that leaves the rows as they were is not told.
    rowsChanged.clear();
    vm->SetSortMode(ServerSortMode::Protocol);
    vm->RebuildAll();
    EXPECT_EQ(rowsChanged.count(), 0);
}

TEST_F(ServerListSelectionTest, ARowDraggedElsewhereKeepsItsSelection)
{
    loadFive();
    vm->selectRow(1, false, false); // b
    auto* model = qobject_cast<ReorderableListModel*>(vm->visibleServersModel());
    ASSERT_NE(model, nullptr);
    // The row is taken out and put back at index 4, so the rows after it move up by one and the
    // selection has to go from 1 to 4 with its server.
    ASSERT_TRUE(model->move(1, 4));
    EXPECT_EQ(visible(), (QStringList{"a", "c", "d", "e", "b"}));
    EXPECT_EQ(vm->SelectedRows(), QList<int>{4});
    EXPECT_EQ(vm->CurrentRow(), 4);
    settle();
}

TEST_F(ServerListSelectionTest, ABoundListViewClearsAHiddenSelection)
{
    // The same steps run with and without bindListView(), since only the bound view model drops a
    // selected server that the search hides. The rows are empty in both runs; the difference shows
    // in the selected server alone.
    for (const bool bound : {false, true}) {
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        loadFive();
        if (bound)
            vm->bindListView();
        vm->selectRow(2, false, false); // c
        QSignalSpy replaced(vm.get(), &ServerListViewModel::visibleServersReplaced);
        vm->SetSearchQuery(QStringLiteral("a"));
        // The spy starts after the click, so the one signal belongs to the search.
        EXPECT_EQ(replaced.count(), 1);
        EXPECT_EQ(vm->SelectedRows(), QList<int>{});
        EXPECT_EQ(selectedName(), bound ? QStringLiteral("<none>") : QStringLiteral("c")) << bound;
        // A selected server that stays shown stays selected.
        vm->selectRow(0, false, false); // a
        vm->SetSearchQuery(QString());
        EXPECT_EQ(selectedName(), QStringLiteral("a")) << bound;
        EXPECT_EQ(vm->SelectedRows(), QList<int>{0}) << bound;
        settle();
    }
}

TEST_F(ServerListSelectionTest, SelectingAServerElsewhereEndsAMultipleSelection)
{
    loadFive();
    vm->selectRow(0, false, false);
    vm->selectRow(2, true, false);
    ASSERT_EQ(vm->SelectedRows(), (QList<int>{0, 2}));
    // Choosing by row index or by server both replace the pair with a single row, and the current
    // row follows.
    EXPECT_EQ(vm->selectServerAt(2), QStringLiteral("c"));
    EXPECT_EQ(vm->SelectedRows(), QList<int>{2});
    EXPECT_EQ(vm->CurrentRow(), 2);
    vm->SetSelectedServer(byName("e"));
    EXPECT_EQ(vm->SelectedRows(), QList<int>{4});
    EXPECT_EQ(vm->SelectedServerCount(), 1);
    settle();
}
