/*
 * Checks which notifications a list sends as it changes, and how a table model built on that list
 * passes them on to a view. The list tests write the signals down as short text lines and compare
 * them, step by step, with the expected lines and the resulting names. The model tests read rows
 * back through roles and count dataChanged signals, both for changes to the list and for changes
 * an item announces itself. Items are shared pointers in most tests and plain values in the last
 * one, where replacement is what brings an edit to the model.
 */
#include "viewmodels/ObservableList.h"
#include "models/CustomRoutingRule.h"
#include "models/ServerEntry.h"
#include "viewmodels/ObservableListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;

// Each call makes a new object, and the pointers compare by identity, so two servers with the same
// name are still different items.
ServerPtr server(const char* name)
{
    auto s = std::make_shared<ServerEntry>();
    s->SetName(QString::fromLatin1(name));
    return s;
}

QStringList names(const ObservableList<ServerPtr>& list)
{
    QStringList out;
    for (const ServerPtr& s : list)
        out << s->nameText();
    return out;
}

// Reads through the model's role lookup and data(), so it checks what a view would see, not what
// the list holds.
QStringList rowNames(const ObservableListModel& model)
{
    QStringList out;
    const int role = model.roleOf(QStringLiteral("Name"));
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), role).toString();
    return out;
}

// Every notification as text: "<action> index count destination", before (~) and after.
struct ChangeLog
{
    // Both connections capture this, so the log must stay at its address for as long as the list
    // can signal.
    explicit ChangeLog(ObservableListBase& list)
    {
        QObject::connect(&list, &ObservableListBase::aboutToChange, [this](const ListChange& c) { log << text('~', c); });
        QObject::connect(&list, &ObservableListBase::changed, [this](const ListChange& c) { log << text('=', c); });
    }
    static QString text(char when, const ListChange& c)
    {
        // Indexed by the numeric value of the action, so the order here must match the order of
        // the enum.
        static const char* const actions[] = {"add", "remove", "replace", "move", "reset"};
        return QStringLiteral("%1%2 %3 %4 %5")
            .arg(QChar::fromLatin1(when))
            .arg(QLatin1String(actions[int(c.action)]))
            .arg(c.index)
            .arg(c.count)
            .arg(c.destination);
    }
    // Hands over the lines and leaves the log empty, so the next comparison sees only what came
    // after this call.
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

} // namespace

TEST(ObservableList, EveryChangeIsAnnouncedBeforeAndAfter)
{
    ObservableList<ServerPtr> list;
    ChangeLog log(list);
    const ServerPtr a = server("a"), b = server("b"), c = server("c"), d = server("d");

    struct Step
    {
        const char* what;
        std::function<void()> run;
        QStringList notifications;
        QStringList content;
    };
    // The steps share one list, and each starts from the content the previous one left, so
    // reordering them changes the expected indexes. A move's destination is the item's final
    // index: moving 0 to 2 turns a, d, b, c into d, b, a, c.
    const Step steps[] = {
        {"append one", [&]() { list.append(a); }, {"~add 0 1 0", "=add 0 1 0"}, {"a"}},
        {"append several",
         [&]() {
             list.append(QList<ServerPtr>{b, c});
         },
         {"~add 1 2 0", "=add 1 2 0"},
         {"a", "b", "c"}},
        {"insert", [&]() { list.insert(1, d); }, {"~add 1 1 0", "=add 1 1 0"}, {"a", "d", "b", "c"}},
        {"move down", [&]() { list.move(0, 2); }, {"~move 0 1 2", "=move 0 1 2"}, {"d", "b", "a", "c"}},
        {"move up", [&]() { list.move(3, 0); }, {"~move 3 1 0", "=move 3 1 0"}, {"c", "d", "b", "a"}},
        {"replace", [&]() { list.replace(1, a); }, {"~replace 1 1 0", "=replace 1 1 0"}, {"c", "a", "b", "a"}},
        {"remove one", [&]() { EXPECT_TRUE(list.removeOne(a)); }, {"~remove 1 1 0", "=remove 1 1 0"}, {"c", "b", "a"}},
        {"remove missing", [&]() { EXPECT_FALSE(list.removeOne(d)); }, {}, {"c", "b", "a"}},
        {"remove runs from the back",
         [&]() {
             list.append(QList<ServerPtr>{d, a});
             // Drops the lines of the append above, so that only the removals are compared.
             log.take();
             // The list is now c, b, a, d, a. Matches go from the back, at 4, 2 and 0, so a
             // removal never shifts an index still to be removed.
             EXPECT_EQ(list.removeIf([&](const ServerPtr& s) { return s == a || s == c; }), 3);
         },
         {"~remove 4 1 0", "=remove 4 1 0", "~remove 2 1 0", "=remove 2 1 0", "~remove 0 1 0", "=remove 0 1 0"},
         {"b", "d"}},
        {"reset",
         [&]() {
             list.reset({a, b});
         },
         {"~reset 0 2 0", "=reset 0 2 0"},
         {"a", "b"}},
        {"clear", [&]() { list.clear(); }, {"~reset 0 0 0", "=reset 0 0 0"}, {}},
        {"clear an empty list", [&]() { list.clear(); }, {}, {}},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(log.take(), step.notifications) << step.what;
        EXPECT_EQ(names(list), step.content) << step.what;
    }
}

TEST(ObservableList, ManyScatteredRemovalsBecomeOneReset)
{
    ObservableList<ServerPtr> list;
    QList<ServerPtr> all;
    // Alternating names leave no two matches side by side: 50 separate runs, against three in the
    // step test above.
    for (int i = 0; i < 100; ++i)
        all << server(i % 2 ? "odd" : "even");
    list.reset(all);
    ChangeLog log(list);
    EXPECT_EQ(list.removeIf([](const ServerPtr& s) { return s->nameText() == u"odd"; }), 50);
    // For a reset, the count is the size of the new content, here the 50 servers that stay.
    EXPECT_EQ(log.take(), (QStringList{"~reset 0 50 0", "=reset 0 50 0"}));
    EXPECT_EQ(list.count(), 50);
}

TEST(ObservableListModel, RowsFollowTheListAndTheItemsOwnAnnouncements)
{
    ObservableList<ServerPtr> list;
    ObservableListModel model(&list);
    // Attached while the model is still empty, so it checks the changes that follow and aborts the
    // test on an inconsistent one.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const ServerPtr a = server("a"), b = server("b"), c = server("c");
    list.append(QList<ServerPtr>{a, b, c});
    EXPECT_EQ(rowNames(model), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(model.roleNames().values().contains("IsActive"));
    EXPECT_EQ(model.data(model.index(1), ObservableListModel::ItemRole).value<QObject*>(), b.get());

    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    b->SetName(QStringLiteral("B"));
    // An assertion that stops the test, because the next lines index into the first signal.
    ASSERT_EQ(dataChanged.size(), 1);
    EXPECT_EQ(dataChanged[0][0].toModelIndex().row(), 1);
    // The third argument lists the changed roles: a rename must name only its own role.
    EXPECT_EQ(dataChanged[0][2].value<QList<int>>(), QList<int>{model.roleOf(QStringLiteral("Name"))});
    EXPECT_EQ(rowNames(model), (QStringList{"a", "B", "c"}));

    // A moved row is still found by its item.
    list.move(1, 0);
    dataChanged.clear();
    b->SetLatencyMs(5); // announces LatencyMs, LatencyText and HasLatency
    ASSERT_EQ(dataChanged.size(), 3);
    EXPECT_EQ(dataChanged[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(model.data(model.index(0), model.roleOf(QStringLiteral("LatencyMs"))), QVariant(5));

    // A removed item no longer touches the model.
    list.removeOne(b);
    dataChanged.clear();
    b->SetName(QStringLiteral("gone"));
    EXPECT_TRUE(dataChanged.isEmpty());

    // The list was a, c, so this puts b in the place of a. The reset then drops b and brings a
    // back.
    list.replace(0, b);
    list.reset({c, a});
    EXPECT_EQ(rowNames(model), (QStringList{"c", "a"}));
    dataChanged.clear();
    a->SetIsFavorite(true);
    // Exactly one signal shows that a is followed again after its return, and is not followed
    // twice.
    EXPECT_EQ(dataChanged.size(), 1);
}

TEST(ObservableListModel, GadgetValuesShowTheirPropertiesAndFollowReplacement)
{
    ObservableList<CustomRoutingRule> rules;
    ObservableListModel model(&rules);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    CustomRoutingRule rule;
    rule.SetMatchValues({QStringLiteral("example.com")});
    rules.append(rule);
    EXPECT_EQ(model.data(model.index(0), model.roleOf(QStringLiteral("MatchSummary"))), QVariant(QStringLiteral("example.com")));
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    // A separate copy: the list keeps its own value until replace() hands it the edited one.
    CustomRoutingRule edited = rule;
    edited.OutboundTag = QStringLiteral("block");
    rules.replace(0, edited);
    // Replacing a value arrives as one data change on the existing row.
    EXPECT_EQ(dataChanged.size(), 1);
    EXPECT_EQ(model.data(model.index(0), model.roleOf(QStringLiteral("OutboundTag"))), QVariant(QStringLiteral("block")));
    EXPECT_EQ(model.data(model.index(0), ObservableListModel::ItemRole).value<CustomRoutingRule>().OutboundTag, QStringLiteral("block"));
}
