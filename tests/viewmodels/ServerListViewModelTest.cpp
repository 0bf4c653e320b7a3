/*
 * Runs the view model's commands against the real store and scripted dialogs, and checks the list,
 * the chips, the selection and what reached the disk. A typical test loads servers, selects one,
 * queues the dialog answer the command will ask for, runs the command to its end and compares
 * names. Chips are addressed by position: All comes first, then favourites if there are any, then
 * subscriptions, orphans and ungrouped servers. Tests that build further view models on the same
 * store wait for pending selection saves before letting go of them.
 */
#include "ServerListFixture.h"

#include "system/Loc.h"

#include <QSignalSpy>

namespace {

// Stands in for the bound list view: clearing the visible list clears the
// selection through its two-way binding.
void attachListView(ServerListViewModel& vm)
{
    // aboutToChange comes before the list is altered, so the selection is already gone when the
    // new rows arrive. Only a reset clears it; a move or an insert leaves it alone.
    QObject::connect(vm.VisibleServers(), &ObservableListBase::aboutToChange, &vm, [&vm](const ListChange& c) {
        if (c.action == ListChange::Action::Reset)
            vm.SetSelectedServer(nullptr);
    });
}

} // namespace

class ServerListViewModelTest : public ServerListFixture
{};

TEST_F(ServerListViewModelTest, ChipsFollowFavouritesSubscriptionsOrphansAndUngroupedServers)
{
    struct Case
    {
        const char* what;
        QList<ServerPtr> servers;
        QList<SubscriptionPtr> subscriptions;
        QStringList chips;
    };
    // In the last case "A" of s2 is listed before "C" of s1, yet s1 comes first because the stored
    // subscriptions set the order. s3 has no server and gets no chip. gone1 and gone2 match no
    // subscription: they follow in the order the servers first name them, and gone1 appears once
    // although "B" and "E" share it. Every server names a subscription, so there is no ungrouped
    // chip.
    const Case cases[] = {
        {"empty list", {}, {}, {"__all__"}},
        {"hand-made servers", {server("A"), server("B")}, {}, {"__all__", "__ungrouped__"}},
        {"subscriptions in their own order, empty ones left out, orphans after them",
         {server("A", "s2"), server("B", "gone1"), server("C", "s1"), server("D", "gone2"), server("E", "gone1")},
         {subscription("s1", "One"), subscription("s2", "Two"), subscription("s3", "Empty")},
         {"__all__", "s1", "s2", "gone1", "gone2"}},
    };
    for (const Case& c : cases) {
        // The view model goes before the store it works on, and the folder is emptied before a new
        // store can read it. The checks after the loop use the view model that the last case
        // leaves behind.
        vm.reset();
        QDir(AppPaths::DataDirectory()).removeRecursively();
        settings = std::make_unique<SettingsService>();
        vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
        load(c.servers, c.subscriptions);
        EXPECT_EQ(chips(), c.chips) << c.what;
        EXPECT_EQ(vm->SelectedChip(), vm->GroupChips()->first()) << c.what;
    }
    // Orphan chips carry the orphan text; favourites get their chip right after All.
    EXPECT_EQ(vm->GroupChips()->at(3)->DisplayName(), Loc::GetString(QStringLiteral("ServerList_OrphanSub")));
    // "B" names gone1, which no subscription has, so the orphan text stands in for a name. "C"
    // belongs to s1 and shows that subscription's own name.
    EXPECT_EQ(vm->GetGroupDisplayName(byName("B")), Loc::GetString(QStringLiteral("ServerList_OrphanSub")));
    EXPECT_EQ(vm->GetGroupDisplayName(byName("C")), QStringLiteral("One"));
    vm->SetSelectedServer(byName("C"));
    TestAwait::run(vm->ToggleFavorite());
    EXPECT_EQ(chips(), (QStringList{"__all__", "__favorites__", "s1", "s2", "gone1", "gone2"}));
}

TEST_F(ServerListViewModelTest, SortModesOrderTheVisibleListStably)
{
    auto a = server("a", "", "vmess"), b = server("b", "", "SS"), c = server("c", "", "vless"), d = server("d", "", "ss"),
         e = server("e", "", "trojan");
    load({a, b, c, d, e});
    // The list holds what it read back from servers.json.
    a = byName("a"), b = byName("b"), c = byName("c"), d = byName("d"), e = byName("e");
    // "d" gets no latency at all, which sorts differently from a negative one.
    a->SetLatencyMs(50), b->SetLatencyMs(-1), c->SetLatencyMs(10), e->SetLatencyMs(-5);
    d->SetIsActive(true);
    struct Case
    {
        ServerSortMode mode;
        QStringList order;
    };
    // Protocols compare without regard to case, so "SS" and "ss" tie and b stays before d. By
    // latency 10 and 50 come first, then the negative values in rising order, -5 before -1, and
    // the server without a value last. By activity d leads and the other four keep their list
    // order. Default runs last to show that the earlier sorts left the underlying order alone.
    const Case cases[] = {
        {ServerSortMode::Protocol, {"b", "d", "e", "c", "a"}},
        {ServerSortMode::Latency, {"c", "a", "e", "b", "d"}},
        {ServerSortMode::Active, {"d", "a", "b", "c", "e"}},
        {ServerSortMode::Default, {"a", "b", "c", "d", "e"}},
    };
    for (const Case& k : cases) {
        vm->SetSortMode(k.mode);
        EXPECT_EQ(visible(), k.order) << int(k.mode);
    }
    // Latency sort falls back to the list order once nothing has a latency.
    vm->SetIsSortLatency(true);
    // "d" never had a latency, so clearing these four leaves none in the list. The sort mode is
    // read after the rebuild that follows.
    for (const ServerPtr& s : {a, b, c, e})
        s->SetLatencyMs(std::nullopt);
    vm->RebuildAll();
    EXPECT_TRUE(vm->IsSortDefault());
}

TEST_F(ServerListViewModelTest, SearchCoversAllServersAndActiveSortNeedsTheAllChip)
{
    load({server("Tokyo 1", "s1"), server("Osaka", "s1"), server("tokyo 2")}, {subscription("s1", "One")});
    vm->SetSelectedChip(vm->GroupChips()->at(1));
    EXPECT_EQ(visible(), (QStringList{"Tokyo 1", "Osaka"}));
    // The query is trimmed and matched without regard to case. "tokyo 2" has no subscription, so
    // it can only be found because the search leaves the s1 chip for All.
    vm->SetSearchQuery(QStringLiteral("  TOKYO "));
    EXPECT_EQ(ServerGroupChip::ChipKey(vm->SelectedChip().get()), QStringLiteral("__all__"));
    EXPECT_EQ(visible(), (QStringList{"Tokyo 1", "tokyo 2"}));
    // The search shows just a part of the list, and reordering is off meanwhile even though the
    // chip is All.
    EXPECT_FALSE(vm->CanReorderInCurrentChip());
    // Emptying the query does not bring back the s1 chip that was selected before the search.
    vm->SetSearchQuery(QString());
    EXPECT_EQ(ServerGroupChip::ChipKey(vm->SelectedChip().get()), QStringLiteral("__all__"));
    EXPECT_EQ(names(vm->SearchServers(QStringLiteral("OSA"))), QStringList{"Osaka"});

    vm->SetIsSortActive(true);
    EXPECT_TRUE(vm->CanSortByActive());
    // Leaving All while sorted by activity puts the sort back to default.
    vm->SetSelectedChip(vm->GroupChips()->at(1));
    EXPECT_TRUE(vm->IsSortDefault());
}

TEST_F(ServerListViewModelTest, SuggestionsAreTheSearchAndAChosenOneBecomesTheSelection)
{
    load({server("Tokyo 1", "s1"), server("Osaka"), server("tokyo 2"), server("Kyoto")}, {subscription("s1", "One")});
    // Fetched once and read after every update, so the updates have to refill this same model and
    // not hand out a new one.
    QAbstractItemModel* suggestions = vm->searchSuggestionsModel();
    auto shown = [&]() {
        QStringList out;
        // Looks the role number up by its name, so the test doesn't depend on how the roles are
        // numbered.
        const int role = suggestions->roleNames().key("Name");
        for (int row = 0; row < suggestions->rowCount(); ++row)
            out << suggestions->data(suggestions->index(row, 0), role).toString();
        return out;
    };
    EXPECT_EQ(vm->updateSearchSuggestions(QStringLiteral("TOK")), 2);
    EXPECT_EQ(shown(), (QStringList{"Tokyo 1", "tokyo 2"}));
    // A match may lie anywhere in the name: "yo" is in "Tokyo 1", "tokyo 2" and "Kyoto", but not
    // in "Osaka".
    EXPECT_EQ(vm->updateSearchSuggestions(QStringLiteral("yo")), 3);
    EXPECT_EQ(shown(), names(vm->SearchServers(QStringLiteral("yo"))));
    // A rename between two keystrokes is seen by the next one.
    vm->Servers()->at(1)->SetName(QStringLiteral("Yokohama"));
    EXPECT_EQ(vm->updateSearchSuggestions(QStringLiteral("yok")), 1);
    EXPECT_EQ(shown(), QStringList{"Yokohama"});

    EXPECT_EQ(vm->selectSuggestion(0), QStringLiteral("Yokohama"));
    EXPECT_EQ(vm->SelectedServer(), vm->Servers()->at(1));
    EXPECT_EQ(vm->selectSuggestion(1), QString()); // no such row: nothing changes
    EXPECT_EQ(vm->SelectedServer(), vm->Servers()->at(1));
    // A suggestion the list lost meanwhile is not selected.
    EXPECT_EQ(vm->updateSearchSuggestions(QStringLiteral("kyoto")), 1);
    // Index 3 is "Kyoto", the one suggestion shown. The suggestion row outlives the server, so
    // choosing it has to check the list again; it returns an empty name and leaves the selection
    // on "Yokohama".
    vm->Servers()->removeAt(3);
    EXPECT_EQ(vm->selectSuggestion(0), QString());
    EXPECT_EQ(vm->SelectedServer(), vm->Servers()->at(1));
    EXPECT_EQ(vm->updateSearchSuggestions(QString()), 0);
    EXPECT_EQ(suggestions->rowCount(), 0);
}

TEST_F(ServerListViewModelTest, RunRuleForChains)
{
    // A chain can run if its entry and exit are two different servers of the list and neither is a
    // chain itself. Ids survive saving and loading, so the objects passed to load() can still name
    // the ends. The helper writes "Chain" while the inner server has "chain", so the protocol
    // check has to ignore case.
    auto a = server("a"), b = server("b"), inner = server("inner", "", "chain");
    load({a, b, inner});
    auto chain = [](const QString& entry, const QString& exit) {
        auto c = std::make_shared<ServerEntry>();
        c->SetProtocol(QStringLiteral("Chain"));
        c->SetChainEntryServerId(entry);
        c->SetChainExitServerId(exit);
        return c;
    };
    EXPECT_FALSE(vm->CanRunServer(nullptr));
    EXPECT_TRUE(vm->CanRunServer(a));
    EXPECT_TRUE(vm->CanRunServer(chain(a->Id(), b->Id())));
    EXPECT_FALSE(vm->CanRunServer(chain(a->Id(), a->Id())));
    EXPECT_FALSE(vm->CanRunServer(chain(a->Id(), inner->Id())));
    EXPECT_FALSE(vm->CanRunServer(chain(a->Id(), QStringLiteral("missing"))));
    EXPECT_FALSE(vm->CanRunServer(chain(QStringLiteral(" "), b->Id())));
}

TEST_F(ServerListViewModelTest, SelectionAfterRemoval)
{
    struct Case
    {
        const char* what;
        QStringList remove;
        QStringList after;
        const char* selected;
    };
    // One removed server hands the selection to the one before it, or to the new first if it was
    // at 0: s4 gives s3, s0 gives s1. Several removed servers keep the lowest position instead:
    // with 2, 5 and 7 gone, row 2 holds s3. If that position is past the end, the last row is
    // taken: 7 and 8 gone leave seven servers, so 7 becomes 6, which is s6.
    const Case cases[] = {
        {"the only server", {"s0"}, {}, nullptr},
        {"the first of several", {"s0"}, {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}, "s1"},
        {"server k selects k-1 of the whole list", {"s4"}, {"s0", "s1", "s2", "s3", "s5", "s6", "s7", "s8"}, "s3"},
        {"three visible at 2, 5, 7 select what is then at 2", {"s2", "s5", "s7"}, {"s0", "s1", "s3", "s4", "s6", "s8"}, "s3"},
        {"the last visible ones select the new last", {"s7", "s8"}, {"s0", "s1", "s2", "s3", "s4", "s5", "s6"}, "s6"},
    };
    for (const Case& c : cases) {
        QList<ServerPtr> list;
        // The list size depends on the label text of the first case, so the two have to be changed
        // together.
        const int count = QString::fromLatin1(c.what) == u"the only server" ? 1 : 9;
        for (int i = 0; i < count; ++i)
            list << server(QStringLiteral("s%1").arg(i));
        // Both the list and the file are emptied, so no server of the previous case remains. The
        // new servers are only appended in memory; the later check of the stored names passes
        // because the removal writes the whole list.
        vm->Servers()->clear();
        TestAwait::run(settings->SaveServersAsync({}));
        vm->Servers()->append(list);
        QList<ServerPtr> targets;
        for (const QString& n : c.remove)
            targets << byName(n);
        // The order matters: setting the selected server ends a multiple selection, so the set of
        // targets has to come second.
        vm->SetSelectedServer(targets.first());
        vm->SetSelectedServers(targets);
        dialogs.answer(true);
        TestAwait::run(vm->RemoveServer());
        EXPECT_EQ(all(), c.after) << c.what;
        EXPECT_EQ(vm->SelectedServer() ? vm->SelectedServer()->nameText() : QString(),
                  c.selected ? QString::fromLatin1(c.selected) : QString())
            << c.what;
        EXPECT_EQ(storedNames(), c.after) << c.what;
        const FakeDialogService::Call& call = dialogs.calls().last();
        EXPECT_EQ(call.title, Loc::GetString(QStringLiteral("Confirm_DeleteTitle"))) << c.what;
        EXPECT_TRUE(call.danger);
        // A batch is confirmed by its count, a single server by its name.
        EXPECT_EQ(call.message,
                  c.remove.size() > 1 ? Loc::Format(QStringLiteral("Confirm_DeleteBatchMsg"), {QVariant(int(c.remove.size()))})
                                      : Loc::Format(QStringLiteral("Confirm_DeleteMsg"), {QVariant(c.remove.first())}))
            << c.what;
    }
}

TEST_F(ServerListViewModelTest, RemovalIsRefusedForTheRunningServerAndByACancelledDialog)
{
    load({server("a"), server("b")});
    // The refusal needs an active server and a running proxy. RemoveServer() then returns before
    // it asks, so no dialog call is recorded and no answer has to be queued.
    byName("a")->SetIsActive(true);
    vm->SetIsProxyRunning(true);
    vm->SetSelectedServer(byName("a"));
    EXPECT_FALSE(vm->CanRemoveSelectedServer());
    TestAwait::run(vm->RemoveServer());
    EXPECT_TRUE(dialogs.calls().isEmpty());
    // "b" is not active, so the dialog does open this time and it is the negative answer that
    // keeps the server.
    vm->SetSelectedServer(byName("b"));
    dialogs.answer(false);
    TestAwait::run(vm->RemoveServer());
    EXPECT_EQ(all(), (QStringList{"a", "b"}));
}

TEST_F(ServerListViewModelTest, ThreeQuickSelectionsStoreOnlyTheLast)
{
    load({server("A"), server("B"), server("C"), server("D")});
    auto stored = [&]() { return TestAwait::run(settings->LoadSettingsAsync())->LastSelectedServerId; };
    EXPECT_EQ(stored(), byName("A")->Id());
    // Every selection after the first waits for the one before and sees a newer
    // selection after its yield: only the last one writes.
    auto settingsObject = TestAwait::run(settings->LoadSettingsAsync());
    QStringList seen;
    // The store hands out one shared settings object, so the handler sees the stored id as it is
    // at the moment of each change, without loading again.
    QObject::connect(vm.get(), &ObservableObject::propertyChanged, [&](const QString& n) {
        if (n == u"SelectedServer")
            seen << settingsObject->LastSelectedServerId.value_or(QString());
    });
    vm->SetSelectedServer(byName("A"));
    vm->SetSelectedServer(byName("B"));
    vm->SetSelectedServer(byName("C"));
    vm->SetSelectedServer(byName("D"));
    // "A" was already selected by the load, so selecting it again raises no change and three
    // entries remain, for B, C and D. Each still reads the id of "A": nothing is written while the
    // selections are being made, only once settle() lets the queued saves run.
    EXPECT_EQ(seen, QStringList(3, byName("A")->Id()));
    settle();
    EXPECT_EQ(stored(), byName("D")->Id());
    // A second store has no settings in memory, so this reads what is on disk.
    SettingsService fresh;
    EXPECT_EQ(TestAwait::run(fresh.LoadSettingsAsync())->LastSelectedServerId, byName("D")->Id());
}

TEST_F(ServerListViewModelTest, AHiddenSelectionIsClearedAndStoredAsNone)
{
    attachListView(*vm);
    load({server("a", "s1"), server("b")}, {subscription("s1", "One")});
    vm->SetSelectedServer(byName("b"));
    // Lets "b" be stored first. The empty id found later is then the result of the chip change and
    // not of a save that never ran.
    settle();
    vm->SetSelectedChip(vm->GroupChips()->at(1)); // only "a"
    EXPECT_EQ(vm->SelectedServer(), nullptr);
    settle();
    EXPECT_FALSE(TestAwait::run(settings->LoadSettingsAsync())->LastSelectedServerId.has_value());
    // "b" is visible again under All, but a cleared selection is not restored.
    vm->SetSelectedChip(vm->GroupChips()->at(0));
    EXPECT_EQ(vm->SelectedServer(), nullptr);
}

TEST_F(ServerListViewModelTest, LoadSelectsTheStoredServerOrTheFirst)
{
    auto a = server("a"), b = server("b");
    // Written by hand and not with load(), because the stored id has to be in place before the
    // view model reads the servers for the first time.
    TestAwait::run(settings->SaveServersAsync({a, b}));
    auto s = TestAwait::run(settings->LoadSettingsAsync());
    s->LastSelectedServerId = b->Id();
    TestAwait::run(settings->SaveSettingsAsync(s));
    QSignalSpy changed(vm.get(), &ServerListViewModel::ServersChanged);
    TestAwait::run(vm->LoadServersAsync());
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("b"));
    EXPECT_EQ(changed.size(), 1);

    settle();
    ServerListViewModel other(dialogs, *settings, nullptr, nullptr);
    // Changed in memory only. The second view model sees it because the store returns the same
    // object; had it read the file, "b" would have been selected. An id that matches no server
    // falls back to the first.
    s->LastSelectedServerId = QStringLiteral("nobody");
    TestAwait::run(other.LoadServersAsync());
    EXPECT_EQ(other.SelectedServer()->nameText(), QStringLiteral("a"));
    TestAwait::spinUntil([&]() { return !other.IsSelectionSavePending(); }); // the store outlives its saves
}

TEST_F(ServerListViewModelTest, DragReorderInsideAChipPermutesOnlyItsSlots)
{
    // The s1 servers hold slots 1, 4 and 6 of the full list. The drag turns a, b, c into c, a, b,
    // and these fill the same slots in turn: c at 1, a at 4, b at 6. The x servers don't move.
    load({server("x0"), server("a", "s1"), server("x2"), server("x3"), server("b", "s1"), server("x5"), server("c", "s1")},
         {subscription("s1", "One")});
    vm->SetSelectedChip(vm->GroupChips()->at(1));
    ASSERT_EQ(visible(), (QStringList{"a", "b", "c"}));
    ASSERT_TRUE(vm->CanReorderInCurrentChip());
    vm->VisibleServers()->move(2, 0); // what the list view does on a drop
    // The move alone changes the visible list; this call carries its order over to the full list
    // and writes it.
    TestAwait::run(vm->SaveOrderAsync());
    EXPECT_EQ(all(), (QStringList{"x0", "c", "x2", "x3", "a", "x5", "b"}));
    EXPECT_EQ(storedNames(), all());
}

// Every single drag inside a chip, over lists of 3 to 8 servers and the sets
// of servers the chip hides: the hidden servers never move, and the visible
// ones fill the visible slots in the dragged order. (A chip showing N0, N2, N3
// of N0..N3, with N0 dragged to the end, gives N2, N1, N3, N0.)
TEST_F(ServerListViewModelTest, EveryDragInsideAChipKeepsTheHiddenServersInPlace)
{
    for (int n = 3; n <= 8; ++n) {
        // Bit i of the mask hides server Ni. Starting at 1 and stopping before the mask with all
        // bits set leaves out the sets that hide none or all. For n = 4, mask 2 hides N1 and shows
        // three servers, the set used in the example above.
        for (int hiddenMask = 1; hiddenMask < (1 << n) - 1; ++hiddenMask) {
            const int shown = n - __builtin_popcount(hiddenMask);
            if (shown < 2)
                continue;
            // Every hidden set up to six servers; beyond that (thousands of
            // drags, each a write of the list) one hidden server in every place
            // and a spread of the other sets.
            if (n > 6 && shown != n - 1 && hiddenMask % 11 != 0)
                continue;
            QList<ServerPtr> servers;
            // A hidden server is one without a subscription, since the test looks at the list
            // through the s1 chip.
            for (int i = 0; i < n; ++i)
                servers << server(QStringLiteral("N%1").arg(i), (hiddenMask >> i) & 1 ? QString() : QStringLiteral("s1"));
            // Saves have to end before the view model goes, and the view model before its store
            // and folder.
            settle();
            vm.reset();
            QDir(AppPaths::DataDirectory()).removeRecursively();
            settings = std::make_unique<SettingsService>();
            vm = std::make_unique<ServerListViewModel>(dialogs, *settings, nullptr, nullptr);
            load(servers, {subscription("s1", "One")});
            vm->SetSelectedChip(vm->GroupChips()->at(1));
            ASSERT_EQ(visible().size(), shown);
            ASSERT_TRUE(vm->CanReorderInCurrentChip());
            for (int from = 0; from < shown; ++from) {
                for (int to = 0; to < shown; ++to) {
                    if (from == to)
                        continue;
                    // Drags build on each other: each starts from the order the last one left, so
                    // the list is read anew here and not taken from the names at the start.
                    const QStringList before = all();
                    vm->VisibleServers()->move(from, to); // what the list view does on a drop
                    const QStringList dragged = visible();
                    TestAwait::run(vm->SaveOrderAsync());
                    const QStringList after = all();
                    QStringList visibleInList;
                    for (int i = 0; i < n; ++i) {
                        // Slot i counts as hidden if the server that stood there before the drag
                        // is not on the chip. Such a slot must keep its server, while the others
                        // are collected in list order and must spell out the dragged order.
                        const bool hidden = !dragged.contains(before[i]);
                        if (hidden)
                            ASSERT_EQ(after[i], before[i]) << before.join(u',').toStdString() << " drag " << from << "->" << to;
                        else
                            visibleInList << after[i];
                    }
                    ASSERT_EQ(visibleInList, dragged) << before.join(u',').toStdString() << " drag " << from << "->" << to;
                }
            }
        }
    }
    // Checked once, for the last list and its last drag; the drags before it are compared in
    // memory.
    EXPECT_EQ(storedNames(), all());
}

TEST_F(ServerListViewModelTest, FavouritesChipComesAndGoes)
{
    load({server("a"), server("b")});
    vm->SetSelectedServer(byName("b"));
    TestAwait::run(vm->ToggleFavorite());
    EXPECT_EQ(chips(), (QStringList{"__all__", "__favorites__", "__ungrouped__"}));
    // With a favourite present its chip takes position 1, right after All.
    vm->SetSelectedChip(vm->GroupChips()->at(1));
    EXPECT_EQ(visible(), QStringList{"b"});
    vm->SetSelectedServer(byName("b"));
    // "b" was the only favourite, so its chip disappears while it is the one shown. The view falls
    // back to All, and the selection moves to the first server and does not stay on "b".
    TestAwait::run(vm->ToggleFavorite());
    EXPECT_EQ(chips(), (QStringList{"__all__", "__ungrouped__"}));
    EXPECT_EQ(ServerGroupChip::ChipKey(vm->SelectedChip().get()), QStringLiteral("__all__"));
    EXPECT_EQ(vm->SelectedServer()->nameText(), QStringLiteral("a"));
}

TEST_F(ServerListViewModelTest, ImportAddsParsedLinksNamesNamelessOnesAndReportsNothingParsed)
{
    load({});
    // The text mixes blank lines, both kinds of line end, padding and a line that is no link;
    // these are passed over and three servers result. A link without a name is called by host and
    // port, the brackets kept, and the last one, which gives no port, gets 443.
    dialogs.answer(std::optional<QString>(QStringLiteral("\n  trojan://pw@tj.example:443#Named  \r\n\r\nnot a link\n"
                                                         "trojan://pw@[2001:db8::1]:8443\ntrojan://pw@[2001:db8::2]")));
    TestAwait::run(vm->ImportFromLink());
    EXPECT_EQ(all(), (QStringList{"Named", "[2001:db8::1]:8443", "[2001:db8::2]:443"}));
    EXPECT_EQ(vm->SelectedServer(), vm->Servers()->last());
    EXPECT_EQ(storedNames(), all());

    // With no line parsed the list keeps its three servers. The error is the last recorded call
    // because it follows the dialog that asked for the text.
    dialogs.answer(std::optional<QString>(QStringLiteral("bad\nworse")));
    TestAwait::run(vm->ImportFromLink());
    EXPECT_EQ(all().size(), 3);
    EXPECT_EQ(dialogs.calls().last().operation, QStringLiteral("ShowErrorAsync"));
    EXPECT_EQ(dialogs.calls().last().title, Loc::GetString(QStringLiteral("Import_ParseFailed")));
}

TEST_F(ServerListViewModelTest, AddEditAndShare)
{
    load({server("a", "s1")}, {subscription("s1", "One")});
    vm->SetSelectedChip(vm->GroupChips()->at(1));
    // This server has no subscription, so it joins the full list although the s1 chip is selected,
    // and it is selected even so. The list keeps this very object, which the later steps rely on.
    auto added = server("new");
    dialogs.answer(added);
    TestAwait::run(vm->AddManual());
    EXPECT_EQ(all(), (QStringList{"a", "new"}));
    EXPECT_EQ(vm->SelectedServer(), added);

    // The scripted answer acts as the user in the editor: it renames the server it was handed and
    // returns it, after which EditServer() stores the list.
    dialogs.answerWith([](FakeDialogService::Call& call) -> QCoro::Task<std::any> {
        call.server->SetName(QStringLiteral("renamed"));
        co_return std::any(call.server);
    });
    TestAwait::run(vm->EditServer());
    EXPECT_EQ(storedNames(), (QStringList{"a", "renamed"}));

    TestAwait::run(vm->ShareServer());
    EXPECT_EQ(dialogs.calls().last().operation, QStringLiteral("ShowShareLinkDialogAsync"));
    EXPECT_TRUE(dialogs.calls().last().message.startsWith(QStringLiteral("trojan://")));
    // Changes the selected server itself, as both are one object. A chain has no share link, so
    // the last dialog is the notice and not the link.
    added->SetProtocol(QStringLiteral("chain"));
    TestAwait::run(vm->ShareServer());
    EXPECT_EQ(dialogs.calls().last().title, Loc::GetString(QStringLiteral("Share_NotSupported")));
}
