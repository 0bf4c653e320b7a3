/*
 * Covers the dialog state that joins two servers into a chain, an entry hop and an exit hop stored
 * by their ids. The form takes the whole server list and keeps the ones that are not chains as
 * candidates, and the hop indexes count within those. TryCreateOrUpdate checks the input in a
 * fixed order and either reports one error or hands back a chain: a new one, or the edited one
 * changed in place. A refusal leaves an edited chain as it was.
 */
#include "viewmodels/forms/ChainProxyForm.h"

#include "models/ServerEntry.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

namespace {

using ServerPtr = ChainProxyForm::ServerPtr;

// The tests compare servers by Id without ever setting one, so each new entry has to come with an
// id of its own.
ServerPtr server(const QString& name, const QString& protocol)
{
    auto s = std::make_shared<ServerEntry>();
    s->SetName(name);
    s->SetProtocol(protocol);
    s->SetHost(QStringLiteral("h.example"));
    s->SetPort(443);
    return s;
}

// A chain has no address of its own and knows its hops only by id. A hop can thus be gone from the
// list while the chain still names it, which the editing test below relies on.
ServerPtr chainOf(const ServerPtr& entry, const ServerPtr& exit)
{
    auto c = server(QStringLiteral("Chain"), QStringLiteral("chain"));
    c->SetHost(QString());
    c->SetPort(0);
    c->SetChainEntryServerId(entry->Id());
    c->SetChainExitServerId(exit->Id());
    return c;
}

} // namespace

TEST(ChainProxyForm, OffersEveryServerButChainsInTheirOrder)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto b = server(QStringLiteral("B"), QStringLiteral("ss"));
    const auto other = chainOf(a, b);
    // Written in capitals to show that the chain protocol is recognised whatever its case.
    other->SetProtocol(QStringLiteral("CHAIN"));
    const ChainProxyForm form({a, other, b}, nullptr);
    EXPECT_EQ(form.Candidates(), (QList<ServerPtr>{a, b}));
    EXPECT_EQ(form.Title().Key, QStringLiteral("ChainProxy_AddTitle"));
}

TEST(ChainProxyForm, OnlyTheFirstFailingCheckIsReportedInOrder)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto b = server(QStringLiteral("B"), QStringLiteral("trojan"));
    struct Case
    {
        const char* name;
        int entry;
        int exit;
        const char* error;
    };
    // The checks run in the order name, entry, exit, then both the same. The second row breaks
    // three of them and reports only the name; with a name given and both hops at -1, the entry is
    // reported.
    const QList<Case> cases{
        {"   ", 0, 1, "ChainProxy_NameRequired"},        {"", -1, -1, "ChainProxy_NameRequired"},
        {"Two hops", -1, 1, "ChainProxy_EntryRequired"}, {"Two hops", -1, -1, "ChainProxy_EntryRequired"},
        {"Two hops", 0, -1, "ChainProxy_ExitRequired"},  {"Two hops", 1, 1, "ChainProxy_EntryExitSame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ChainProxyForm form({a, b}, nullptr);
        form.SetName(QString::fromLatin1(c.name));
        form.SetEntryIndex(c.entry);
        form.SetExitIndex(c.exit);
        // Starts out as a real server, so the null afterwards shows that a refusal clears the
        // output and does not just leave it alone.
        ServerPtr made = a;
        EXPECT_FALSE(form.TryCreateOrUpdate(made));
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(form.ErrorVisible());
        EXPECT_EQ(form.Error().Key, QString::fromLatin1(c.error));
    }
}

TEST(ChainProxyForm, AListOfOnlyChainsOffersNothingAndAsksForTheEntry)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto b = server(QStringLiteral("B"), QStringLiteral("vless"));
    ChainProxyForm form({chainOf(a, b), chainOf(b, a)}, nullptr);
    EXPECT_TRUE(form.Candidates().isEmpty());
    form.SetName(QStringLiteral("x"));
    ServerPtr made;
    EXPECT_FALSE(form.TryCreateOrUpdate(made));
    // With no candidates there is no entry to select, so the form stops at that check once the
    // name has passed.
    EXPECT_EQ(form.Error().Key, QStringLiteral("ChainProxy_EntryRequired"));
}

TEST(ChainProxyForm, AValidFormMakesANewChainAndClearsTheError)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto b = server(QStringLiteral("B"), QStringLiteral("hysteria2"));
    ChainProxyForm form({a, b}, nullptr);
    form.SetName(QStringLiteral("  Relay  "));
    form.SetEntryIndex(0);
    form.SetExitIndex(0);
    ServerPtr made;
    // Both hops are the same server here, so the form is refused first. The success below then has
    // to clear an error that was really there.
    ASSERT_FALSE(form.TryCreateOrUpdate(made));
    form.SetExitIndex(1);
    ASSERT_TRUE(form.TryCreateOrUpdate(made));
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(form.ErrorVisible());
    // The blanks around the name are trimmed before it is stored.
    EXPECT_EQ(made->Name(), QStringLiteral("Relay"));
    EXPECT_EQ(made->Protocol(), QStringLiteral("chain"));
    EXPECT_EQ(made->Host(), QString());
    EXPECT_EQ(made->Port(), 0);
    EXPECT_EQ(made->ChainEntryServerId(), a->Id());
    EXPECT_EQ(made->ChainExitServerId(), b->Id());
}

TEST(ChainProxyForm, EditingAChainWhoseExitWasDeletedOpensWithoutExit)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto deleted = server(QStringLiteral("Gone"), QStringLiteral("ss"));
    const auto c = chainOf(a, deleted);
    // Taken before the form exists, so that opening it is covered as well as the refused save.
    const QByteArray before = FormTestSupport::StoredBytes(c);

    // The edited chain is in the list too but is no candidate, which leaves A at index 0. The
    // exit's id matches nothing, so its index is -1 and a new exit must be chosen before saving.
    ChainProxyForm form({a, c}, c);
    EXPECT_EQ(form.Title().Key, QStringLiteral("ChainProxy_EditTitle"));
    EXPECT_EQ(form.Name(), QStringLiteral("Chain"));
    EXPECT_EQ(form.EntryIndex(), 0);
    EXPECT_EQ(form.ExitIndex(), -1);
    ServerPtr made;
    EXPECT_FALSE(form.TryCreateOrUpdate(made));
    EXPECT_EQ(form.Error().Key, QStringLiteral("ChainProxy_ExitRequired"));
    // A refused Save (and so a Cancel after it) leaves the chain as it was.
    EXPECT_EQ(FormTestSupport::StoredBytes(c), before);

    // Both hops deleted: neither list has a selection.
    ChainProxyForm orphan({}, chainOf(deleted, deleted));
    EXPECT_EQ(orphan.EntryIndex(), -1);
    EXPECT_EQ(orphan.ExitIndex(), -1);
}

TEST(ChainProxyForm, EditingKeepsTheIdAndClearsTheSubscription)
{
    const auto a = server(QStringLiteral("A"), QStringLiteral("vless"));
    const auto b = server(QStringLiteral("B"), QStringLiteral("vmess"));
    const auto c = chainOf(a, b);
    c->SetSubscriptionId(QStringLiteral("sub1"));
    c->SetIsFavorite(true);
    // The id is noted before the save because other data may refer to the chain by it.
    const QString id = c->Id();

    ChainProxyForm form({a, b, c}, c);
    // The form opened with A as entry and B as exit; these two calls swap them.
    form.SetEntryIndex(1);
    form.SetExitIndex(0);
    ServerPtr made;
    ASSERT_TRUE(form.TryCreateOrUpdate(made));
    // Pointer equality: saving changes the chain that was passed in and returns that same object,
    // so other holders see the new hops.
    EXPECT_EQ(made, c);
    EXPECT_EQ(c->Id(), id);
    // Saving by hand cuts the tie to the subscription, while the favourite mark is kept.
    EXPECT_EQ(c->SubscriptionId(), QString());
    EXPECT_TRUE(c->IsFavorite());
    EXPECT_EQ(c->ChainEntryServerId(), b->Id());
    EXPECT_EQ(c->ChainExitServerId(), a->Id());
}
