/*
 * Drives the jump list service against a fake shell and a real history file in the data directory.
 * A refresh takes the known servers and perhaps the id just connected, merges that id into the
 * stored history, saves it and publishes links for the ids that are still known. The tests compare
 * what the fake received with what the file holds afterwards. The file outlives a service object,
 * so the fixture deletes it before each test.
 */
#include "system/JumpListService.h"

#include "fakes/FakeJumpListShell.h"
#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "system/JumpListRequest.h"
#include "system/Loc.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {
using Servers = QList<std::shared_ptr<ServerEntry>>;

std::shared_ptr<ServerEntry> Server(const QString& id, const NullableString& name)
{
    auto s = std::make_shared<ServerEntry>();
    s->SetId(id);
    s->SetName(name);
    return s;
}

// The fake shell is declared before the service because members are initialized in that order and
// the service is built from it.
class JumpListServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(AppPaths::DataDirectory());
        QFile::remove(AppPaths::RecentConnectionsFile());
        // The fourth server repeats id a under another name, so the title of a link shows which of
        // the two was picked.
        servers = {Server(QStringLiteral("a"), QStringLiteral("Alpha")), Server(QStringLiteral("b"), QStringLiteral("Beta")),
                   Server(QStringLiteral("c"), QStringLiteral("Gamma")), Server(QStringLiteral("a"), QStringLiteral("duplicate id"))};
    }

    // Blocks until the asynchronous refresh has finished, so a test can look at the shell and the
    // file right after the call.
    void Refresh(const NullableString& connected) { QCoro::waitFor(service.RefreshAsync(servers, connected)); }

    static void WriteHistory(const QByteArray& text)
    {
        QFile f(AppPaths::RecentConnectionsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Turns a missing file and null entries into visible marker strings, so that they fail a
    // comparison instead of passing as an empty history. Text that cannot be read as a list does
    // come back empty.
    static QStringList StoredHistory()
    {
        QFile f(AppPaths::RecentConnectionsFile());
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        const auto read = AppJsonSerializerContext::ReadStringList(f.readAll());
        QStringList out;
        for (const NullableString& s : read.Value.value_or(QList<NullableString>{}))
            out.append(s.value_or(QStringLiteral("<null>")));
        return out;
    }

    // Recovers the ids by parsing the arguments of the links, which also checks that they are
    // valid requests. A link without a request would dereference an empty optional here.
    static QStringList Ids(const FakeJumpListShell::Publication& p)
    {
        QStringList ids;
        for (const JumpListLink& link : p.Links)
            ids.append(*JumpListRequest::Parse({link.Arguments})->ServerId);
        return ids;
    }

    std::shared_ptr<FakeJumpListShell> shell = std::make_shared<FakeJumpListShell>();
    JumpListService service{shell};
    Servers servers;
};
} // namespace

TEST_F(JumpListServiceTest, RepeatedRefreshesWithoutChangesPublishOnce)
{
    Refresh(QStringLiteral("a"));
    // Nothing was connected and neither history nor names changed, so this refresh and the next
    // have nothing new to publish.
    Refresh(std::nullopt);
    Refresh(std::nullopt);
    ASSERT_EQ(shell->Published().size(), 1);
    const auto p = shell->Published().front();
    EXPECT_EQ(Ids(p), QStringList{QStringLiteral("a")});
    EXPECT_EQ(p.Links.front().Title, QStringLiteral("Alpha")); // the first server of an id
    EXPECT_EQ(p.Title, Loc::GetString(QStringLiteral("JumpList_Recent")));
    EXPECT_EQ(p.ThreadName, QStringLiteral("Pelagon Jump List"));
    EXPECT_EQ(StoredHistory(), QStringList{QStringLiteral("a")});

    // A new name is a change; a connection always publishes.
    servers.front()->SetName(QStringLiteral("   "));
    Refresh(std::nullopt);
    ASSERT_EQ(shell->Published().size(), 2);
    // A name of blanks only is not shown; the link falls back to the program's name.
    EXPECT_EQ(shell->Published().back().Links.front().Title, QStringLiteral("Pelagon"));
    // The history is already just a, so this publishes the same content again because a connection
    // was given.
    Refresh(QStringLiteral("a"));
    EXPECT_EQ(shell->Published().size(), 3);
}

TEST_F(JumpListServiceTest, ARemovedLinkComesBackWhenItsServerIsConnected)
{
    WriteHistory("[\"a\", \"b\", \"c\"]");
    // Makes the fake report the link of b as removed by the user, in the same argument form that
    // the service gives its links.
    shell->RemovedArguments = {JumpListRequest(QStringLiteral("b")).ToArguments()};
    Refresh(QStringLiteral("b"));
    const auto published = shell->Published();
    // One refresh publishes twice. The first list leaves out b, which honours the removal, and the
    // second brings b back at the front because it is the server being connected.
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(Ids(published[0]), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(Ids(published[1]), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(StoredHistory(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
}

TEST_F(JumpListServiceTest, HistoryFiles)
{
    struct Case
    {
        const char* name;
        QByteArray file;
        QStringList published; // empty: nothing published
        QStringList stored;
    };
    // Every case connects c, so a readable file gives c first and then whatever is left of the
    // file. In the second one zz is unknown, the empty and null entries are dropped and the
    // repeated a counts once, which leaves c, a, b.
    const Case cases[] = {
        {"null is an empty history", "null", {QStringLiteral("c")}, {QStringLiteral("c")}},
        {"unknown, blank and repeated ids dropped",
         "[\"zz\", \"\", null, \"a\", \"a\", \"b\"]",
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")},
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}},
        {"unreadable file: nothing happens", "[\"a\",]", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A shell and service for each case, so that nothing remembered from the case before can
        // suppress a publication.
        auto freshShell = std::make_shared<FakeJumpListShell>();
        JumpListService fresh(freshShell);
        WriteHistory(c.file);
        QCoro::waitFor(fresh.RefreshAsync(servers, QStringLiteral("c")));
        if (c.published.isEmpty()) {
            EXPECT_TRUE(freshShell->Published().isEmpty());
            QFile f(AppPaths::RecentConnectionsFile());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The connected id is not saved either: writing [c] here would destroy a history that
            // merely failed to parse.
            EXPECT_EQ(f.readAll(), c.file); // left as it was
        } else {
            ASSERT_EQ(freshShell->Published().size(), 1);
            EXPECT_EQ(Ids(freshShell->Published().front()), c.published);
            EXPECT_EQ(StoredHistory(), c.stored);
        }
    }
}

TEST_F(JumpListServiceTest, OnlyAsManyLinksAsTheShellHasSlots)
{
    // With d and e added all five ids of the history are known, so only the slot count can shorten
    // the list.
    servers.append({Server(QStringLiteral("d"), QStringLiteral("D")), Server(QStringLiteral("e"), QStringLiteral("E"))});
    WriteHistory("[\"e\", \"d\", \"c\", \"b\", \"a\"]");
    shell->MaxSlots = 2;
    Refresh(std::nullopt);
    ASSERT_EQ(shell->Published().size(), 1);
    // The cut keeps the front of the history: of e, d, c, b, a the first two remain.
    EXPECT_EQ(Ids(shell->Published().front()), (QStringList{QStringLiteral("e"), QStringLiteral("d")}));
}

TEST_F(JumpListServiceTest, ShellFailuresAreSwallowedAndRetried)
{
    shell->FailCommit = true;
    Refresh(QStringLiteral("a"));
    EXPECT_TRUE(shell->Published().isEmpty());
    EXPECT_EQ(shell->AbortCount(), 1);
    EXPECT_EQ(StoredHistory(), QStringList{QStringLiteral("a")}); // saved before the publish

    shell->FailCommit = false;
    // No connection and no change, yet it publishes: a failed commit must not be remembered as the
    // last published state.
    Refresh(std::nullopt);
    EXPECT_EQ(shell->Published().size(), 1);
}

TEST_F(JumpListServiceTest, ConcurrentRefreshesRunOneAtATime)
{
    // Both refreshes are started before either is awaited. The second list is b, a, so the second
    // refresh must have read the history after the first had stored a.
    auto first = service.RefreshAsync(servers, QStringLiteral("a"));
    auto second = service.RefreshAsync(servers, QStringLiteral("b"));
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    const auto published = shell->Published();
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(Ids(published[0]), QStringList{QStringLiteral("a")});
    EXPECT_EQ(Ids(published[1]), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}
