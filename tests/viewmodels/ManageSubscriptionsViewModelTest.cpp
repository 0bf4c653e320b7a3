/*
 * Drives ManageSubscriptionsViewModel through its add page, refresh-all, delete and edit flows,
 * checking results, stored row state and the property notifications it raises. The view model is
 * given three callables for refreshing, deleting and saving, and here they come from one stub that
 * records its input and can be told to fail. Rows are shared pointers, so a test sees what the
 * view model or the stub wrote to an entry through its own copy of the pointer. The stub's
 * callables point back at it, so it is declared before the view model and outlives it.
 */
#include "viewmodels/ManageSubscriptionsViewModel.h"
#include "models/SubscriptionEntry.h"
#include "system/Loc.h"

#include "ViewModelTestSupport.h"
#include "support/QtPrinters.h"

#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;

// Rows made without a URL share the same default address, so only their names and pointers tell
// them apart.
SubscriptionPtr row(const QString& name, const QString& url = QStringLiteral("https://a.example/s"))
{
    auto s = std::make_shared<SubscriptionEntry>();
    s->SetName(name);
    s->SetUrl(url);
    return s;
}

// The co_return is what makes this a coroutine; it yields a task that finishes without waiting for
// anything.
QCoro::Task<void> nothing()
{
    co_return;
}

// Stands in for the server list's operations and records what they were asked.
struct Operations
{
    // One inner list per refresh call, so the outer size counts calls and not rows.
    QList<QList<SubscriptionPtr>> refreshed;
    QList<SubscriptionPtr> edited;
    bool failEdit = false;
    bool refuseDelete = false;

    ManageSubscriptionsViewModel::RefreshOperation refresh()
    {
        return [this](QList<SubscriptionPtr> list, ManageSubscriptionsViewModel::ProgressCallback progress) {
            refreshed << list;
            // The waiting is done in a static coroutine that takes its arguments by value. They
            // live in the coroutine frame across each co_await, whereas captures of a coroutine
            // lambda would die with the lambda object.
            return report(list, std::move(progress));
        };
    }
    static QCoro::Task<void> report(QList<SubscriptionPtr> list, ManageSubscriptionsViewModel::ProgressCallback progress)
    {
        // One of them counts as already refreshing: reported at once.
        if (progress)
            progress(1, int(list.size()));
        // Starts at 2 because 1 was reported before any wait. With four rows the calls are 1, 2,
        // 3, 4, the last three each about 5 ms after the one before; with one row the loop does
        // not run.
        for (int done = 2; done <= list.size(); ++done) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(5);
            co_await tick;
            if (progress)
                progress(done, int(list.size()));
        }
    }
    ManageSubscriptionsViewModel::DeleteOperation remove()
    {
        // The flag is read when the delete is called, not when the callable is made, so a test can
        // flip it between two deletes on one view model.
        return [this](SubscriptionPtr s) { return answerDelete(s, refuseDelete); };
    }
    static QCoro::Task<bool> answerDelete(SubscriptionPtr s, bool refuse)
    {
        if (refuse)
            s->SetLastError(QStringLiteral("refused"));
        // A refusal is a normal result of false, with its reason left on the row, and not an
        // exception.
        co_return !refuse;
    }
    ManageSubscriptionsViewModel::EditOperation edit()
    {
        return [this](SubscriptionPtr s) {
            // Recorded before the possible throw, so a failed save is counted too. This lambda is
            // not a coroutine: the exception leaves the call itself, before there is a task to
            // await.
            edited << s;
            if (failEdit)
                throw std::runtime_error("disk full");
            return nothing();
        };
    }
};

} // namespace

TEST(ManageSubscriptionsViewModel, AddPage)
{
    Operations ops;
    ManageSubscriptionsViewModel vm({}, ops.refresh(), ops.remove(), ops.edit());
    EXPECT_TRUE(vm.IsAddPage());
    EXPECT_EQ(vm.DialogTitle(), Loc::GetString(QStringLiteral("Subscription_DialogTitle_Add")));
    // Blanks alone count as no address, so creating gives null instead of an entry.
    vm.SetSubscriptionUrl(QStringLiteral("   "));
    EXPECT_FALSE(vm.CanAddSubscription());
    EXPECT_EQ(vm.CreateSubscription(), nullptr);

    vm.SetSubscriptionUrl(QStringLiteral(" https://sub.example.com/path?token=1 "));
    EXPECT_TRUE(vm.CanAddSubscription());
    SubscriptionPtr created = vm.CreateSubscription();
    // Outer blanks are trimmed while the query stays. With no name set, the host becomes the name.
    EXPECT_EQ(created->Url(), QStringLiteral("https://sub.example.com/path?token=1"));
    EXPECT_EQ(created->Name(), QStringLiteral("sub.example.com"));
    vm.SetSubscriptionUrl(QStringLiteral("no url at all"));
    // Text without a host is used whole as the name. CreateSubscription does not reject it; that
    // check belongs to ConfirmAdd.
    EXPECT_EQ(vm.CreateSubscription()->Name(), QStringLiteral("no url at all"));
    vm.SetSubscriptionName(QStringLiteral(" Mine "));
    EXPECT_EQ(vm.CreateSubscription()->Name(), QStringLiteral("Mine"));

    QStringList changed;
    // Connected only now, so the list holds just what the page switch raises. The comparison below
    // is exact: order and repeats matter.
    QObject::connect(&vm, &ObservableObject::propertyChanged, [&](const QString& n) { changed << n; });
    vm.SetSelectedIndex(1);
    EXPECT_EQ(changed,
              (QStringList{"SelectedIndex", "IsAddPage", "IsManagePage", "AddPageVisibility", "ManagePageVisibility", "CanAddSubscription",
                           "DialogTitle"}));
    EXPECT_FALSE(vm.CanAddSubscription());
    EXPECT_EQ(vm.DialogTitle(), Loc::GetString(QStringLiteral("Subscription_DialogTitle_Manage")));
    EXPECT_EQ(vm.ManagePageVisibility(), Visibility::Visible);
}

TEST(ManageSubscriptionsViewModel, RefreshAllCountsAndDeleteMirrorsTheRows)
{
    Operations ops;
    const QList<SubscriptionPtr> rows{row("a"), row("b"), row("c"), row("d")};
    ManageSubscriptionsViewModel vm(rows, ops.refresh(), ops.remove(), ops.edit());
    EXPECT_EQ(vm.RefreshAllText(), Loc::GetString(QStringLiteral("Subscription_UpdateAll")));
    QList<int> done;
    QStringList texts;
    QObject::connect(&vm, &ObservableObject::propertyChanged, [&](const QString& n) {
        // The value is read inside the handler, so the view model must store it before it
        // notifies.
        if (n == u"RefreshAllDone")
            done << vm.RefreshAllDone();
        if (n == u"RefreshAllText")
            texts << vm.RefreshAllText();
    });
    TestAwait::run(vm.RefreshAll());
    // The 1 comes from the immediate report. No 0 appears, so starting the run must not notify a
    // count of 0.
    EXPECT_EQ(done, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(texts.first(), Loc::Format(QStringLiteral("Subscription_UpdatingAll"), {QVariant(0), QVariant(4)}));
    // The last full progress text is second from the end, as one more text change follows when the
    // run ends.
    EXPECT_EQ(texts[texts.size() - 2], Loc::Format(QStringLiteral("Subscription_UpdatingAll"), {QVariant(4), QVariant(4)}));
    EXPECT_FALSE(vm.IsRefreshingAll());
    // Compares pointers, so the same entries must arrive in the same order.
    EXPECT_EQ(ops.refreshed.first(), rows);

    ops.refuseDelete = true;
    TestAwait::run(vm.DeleteSubscription(rows[1]));
    // A refused delete must leave the row in the list.
    EXPECT_EQ(vm.Subscriptions()->count(), 4);
    EXPECT_EQ(rows[1]->LastError(), QStringLiteral("refused"));
    ops.refuseDelete = false;
    TestAwait::run(vm.DeleteSubscription(rows[1]));
    // All four rows have the same URL, so removing exactly one shows that rows are not matched by
    // address.
    EXPECT_EQ(vm.Subscriptions()->count(), 3);
    EXPECT_EQ(vm.SubscriptionCountText(), Loc::Format(QStringLiteral("Subscription_Count"), {QVariant(3)}));
}

TEST(ManageSubscriptionsViewModel, EditRules)
{
    Operations ops;
    const SubscriptionPtr s = row("Old", QStringLiteral("https://old.example/s"));
    SubscriptionUserInfo usage;
    usage.Total = 100;
    s->SetUsage(usage);
    s->SetLastError(QStringLiteral("old error"));
    ManageSubscriptionsViewModel vm({s}, ops.refresh(), ops.remove(), ops.edit());

    // Name only: stored, no download, usage and error stay.
    TestAwait::run(vm.CommitEditAsync(s, QStringLiteral("https://old.example/s"), QStringLiteral("  "), 0));
    // A blank name falls back to the host of the URL.
    EXPECT_EQ(s->Name(), QStringLiteral("old.example"));
    EXPECT_EQ(ops.edited.size(), 1);
    EXPECT_TRUE(ops.refreshed.isEmpty());
    EXPECT_EQ(s->Usage().Total, 100);
    EXPECT_FALSE(s->LastRefreshAttempt().has_value());

    // Interval 0 -> 360 sets the attempt to now; 360 -> 0 clears it.
    TestAwait::run(vm.CommitEditAsync(s, QStringLiteral("https://old.example/s"), QStringLiteral("N"), 360));
    EXPECT_TRUE(s->LastRefreshAttempt().has_value());
    TestAwait::run(vm.CommitEditAsync(s, QStringLiteral("https://old.example/s"), QStringLiteral("N"), 0));
    EXPECT_FALSE(s->LastRefreshAttempt().has_value());

    // A new URL clears usage and error, stores, then downloads.
    TestAwait::run(vm.CommitEditAsync(s, QStringLiteral("https://new.example/s"), QStringLiteral("N"), 0));
    EXPECT_FALSE(s->Usage().Total.has_value());
    EXPECT_FALSE(s->LastError().has_value());
    // The count covers every edit so far, so the two interval changes started no download either.
    // The assert stops the test before first() is called on an empty list.
    ASSERT_EQ(ops.refreshed.size(), 1);
    EXPECT_EQ(ops.refreshed.first(), QList<SubscriptionPtr>{s});

    // The save throws: everything edited comes back and the row shows the failure.
    s->SetUsage(usage);
    // Usage was put back just above because the previous edit cleared it; otherwise the 100
    // expected below could not show a restore.
    ops.failEdit = true;
    TestAwait::run(vm.CommitEditAsync(s, QStringLiteral("https://other.example/s"), QStringLiteral("Other"), 720));
    EXPECT_EQ(s->Url(), QStringLiteral("https://new.example/s"));
    EXPECT_EQ(s->Name(), QStringLiteral("N"));
    EXPECT_EQ(s->Usage().Total, 100);
    EXPECT_EQ(s->AutoRefreshIntervalMinutes(), 0);
    EXPECT_FALSE(s->LastRefreshAttempt().has_value());
    // The error was empty before this edit, so unlike the other fields it is not restored but
    // takes the exception's text.
    EXPECT_EQ(s->LastError(), Loc::Format(QStringLiteral("Subscription_UpdateFailed"), {QVariant(QStringLiteral("disk full"))}));
}

TEST(ManageSubscriptionsViewModel, AnAddressThatCannotBeFetchedIsRefusedWithItsReason)
{
    struct Case
    {
        const char* url;
        bool accepted;
    };
    // The refused ones include another scheme, a missing scheme, a missing host and a space inside
    // the host. Outer blanks, a query, a numeric host and a port are accepted.
    const Case cases[] = {
        {"htp:/bad url", false},          {"ftp://files.example/sub", false},        {"sub.example.com/path", false},   {"https://", false},
        {"http://exa mple.com/s", false}, {" https://sub.example.com/s?t=1 ", true}, {"http://127.0.0.1:8080/s", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Operations ops;
        ManageSubscriptionsViewModel vm({}, ops.refresh(), ops.remove(), ops.edit());
        vm.SetSubscriptionUrl(QString::fromLatin1(c.url));
        QStringList changed;
        // Connected after the URL is set, so only notifications from ConfirmAdd are seen.
        QObject::connect(&vm, &ObservableObject::propertyChanged, [&](const QString& n) { changed << n; });
        EXPECT_EQ(vm.ConfirmAdd(), c.accepted);
        EXPECT_EQ(vm.SubscriptionUrlError(), c.accepted ? QString() : Loc::GetString(QStringLiteral("Subscription_InvalidUrl")));
        EXPECT_EQ(changed.contains(QStringLiteral("SubscriptionUrlError")), !c.accepted);
    }

    // The reason goes as soon as the address changes; a blank one is no add at all.
    Operations ops;
    ManageSubscriptionsViewModel vm({}, ops.refresh(), ops.remove(), ops.edit());
    vm.SetSubscriptionUrl(QStringLiteral("htp:/bad url"));
    ASSERT_FALSE(vm.ConfirmAdd());
    // One character shorter and still not a valid address, so the reason goes because the text
    // changed and not because it became acceptable.
    vm.SetSubscriptionUrl(QStringLiteral("htp:/bad ur"));
    EXPECT_TRUE(vm.SubscriptionUrlError().isEmpty());
    vm.SetSubscriptionUrl(QStringLiteral("  "));
    EXPECT_FALSE(vm.ConfirmAdd());
    EXPECT_TRUE(vm.SubscriptionUrlError().isEmpty());
}
