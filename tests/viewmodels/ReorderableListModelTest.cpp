#include "viewmodels/ReorderableListModel.h"

#include "models/ServerEntry.h"
#include "viewmodels/ObservableList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ServerPtr = std::shared_ptr<ServerEntry>;

ServerPtr server(const QString& name)
{
    auto s = std::make_shared<ServerEntry>();
    s->SetName(name);
    return s;
}

QStringList rowNames(const ReorderableListModel& model)
{
    QStringList out;
    const int role = model.roleOf(QStringLiteral("Name"));
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row), role).toString();
    return out;
}

} // namespace

// A refill keeps the rows on screen: rows both contents have change in place
// (only from the first to the last row whose item changed), the rest go or
// come at the end, and contentReplaced closes it; never a model reset.
TEST(ReorderableListModelTest, AResetOfTheListRefreshesTheRowsInPlace)
{
    const ServerPtr a = server(QStringLiteral("a")), b = server(QStringLiteral("b")), c = server(QStringLiteral("c")),
                    d = server(QStringLiteral("d")), x = server(QStringLiteral("x")), y = server(QStringLiteral("y"));
    ObservableList<ServerPtr> list;
    list.reset({a, b, c, d});
    ReorderableListModel model(&list, {});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int nameRole = model.roleOf(QStringLiteral("Name"));

    struct Step
    {
        QList<ServerPtr> content;
        QList<std::pair<int, int>> removed, inserted, changed;
    };
    const Step steps[] = {
        {{a, x, c}, {{3, 3}}, {}, {{1, 1}}}, // shorter; only the middle row changed
        {{a, x, c, y, d}, {}, {{3, 4}}, {}}, // longer; the kept rows are the same
        {{y, x, c, y, b}, {}, {}, {{0, 4}}}, // same length; first to last changed row
        {{}, {{0, 4}}, {}, {}},              // emptied
        {{b, a}, {}, {{0, 1}}, {}},          // filled again
    };
    for (const Step& step : steps) {
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy replaced(&model, &ReorderableListModel::contentReplaced);
        list.reset(step.content);
        auto rows = [](const QSignalSpy& spy) {
            QList<std::pair<int, int>> out;
            for (const QList<QVariant>& args : spy)
                out.append({args.at(1).toInt(), args.at(2).toInt()});
            return out;
        };
        auto cells = [](const QSignalSpy& spy) {
            QList<std::pair<int, int>> out;
            for (const QList<QVariant>& args : spy)
                out.append({args.at(0).value<QModelIndex>().row(), args.at(1).value<QModelIndex>().row()});
            return out;
        };
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(rows(removed), step.removed);
        EXPECT_EQ(rows(inserted), step.inserted);
        EXPECT_EQ(cells(changed), step.changed);
        EXPECT_EQ(replaced.count(), 1);
        QStringList expected;
        for (const ServerPtr& s : step.content)
            expected << s->nameText();
        EXPECT_EQ(rowNames(model), expected);
    }

    // A row read before the refill follows its new item's announcements only.
    list.reset({a, b});
    EXPECT_EQ(model.data(model.index(0), nameRole).toString(), QStringLiteral("a"));
    list.reset({x, b});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    a->SetName(QStringLiteral("a2"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.data(model.index(0), nameRole).toString(), QStringLiteral("x"));
    x->SetName(QStringLiteral("x2"));
    EXPECT_EQ(changed.count(), 1);
}

// A view keeps the delegate of a row whose item stayed through a refill and
// does not read it again; the item's later announcements must still reach
// that row, in either kind of list model, while an item that left is no
// longer followed.
TEST(ReorderableListModelTest, ARowWhoseItemStaysThroughARefillKeepsFollowingIt)
{
    const ServerPtr a = server(QStringLiteral("a")), b = server(QStringLiteral("b")), c = server(QStringLiteral("c")),
                    d = server(QStringLiteral("d"));
    for (const bool reorderable : {true, false}) {
        SCOPED_TRACE(reorderable ? "reorderable" : "plain");
        a->SetName(QStringLiteral("a"));
        b->SetName(QStringLiteral("b"));
        c->SetName(QStringLiteral("c"));
        ObservableList<ServerPtr> list;
        list.reset({a, b, c});
        std::unique_ptr<ObservableListModel> model = reorderable
            ? std::make_unique<ReorderableListModel>(&list, ReorderableListModel::MoveHandler{})
            : std::make_unique<ObservableListModel>(&list);
        const int nameRole = model->roleOf(QStringLiteral("Name"));
        for (int row = 0; row < model->rowCount(); ++row)
            model->data(model->index(row), nameRole);

        list.reset({a, c, d}); // b left, d came in
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        a->SetName(QStringLiteral("a2"));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 0);
        EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{nameRole});
        c->SetName(QStringLiteral("c2"));
        ASSERT_EQ(changed.count(), 2);
        EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 1) << "the row the item has now";
        b->SetName(QStringLiteral("b2"));
        EXPECT_EQ(changed.count(), 2) << "an item that left the list is not followed";
    }
}
