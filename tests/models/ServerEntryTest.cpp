#include "models/ServerEntry.h"
#include "models/TextLookup.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Records every notification of an entry as "-Name" (changing) and "+Name" (changed).
struct Recorder
{
    explicit Recorder(ServerEntry& e)
    {
        QObject::connect(&e, &ObservableObject::propertyChanging, [this](const QString& n) { log << u'-' + n; });
        QObject::connect(&e, &ObservableObject::propertyChanged, [this](const QString& n) { log << u'+' + n; });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

// Texts look up as "<key>" or "<key>|arg" so the tests see which key and value were used.
struct FakeTexts
{
    FakeTexts()
    {
        TextLookup::Lookup = [](const QString& key) {
            if (key == u"ServerDetail_LatencyMs")
                return QStringLiteral("{0} ms");
            return QStringLiteral("<%1>").arg(key);
        };
    }
    ~FakeTexts() { TextLookup::Lookup = nullptr; }
};

} // namespace

TEST(ServerEntry, NewEntryHasItsConstructorValues)
{
    ServerEntry e;
    EXPECT_EQ(e.Network(), QStringLiteral("tcp"));
    EXPECT_EQ(e.Name(), QString());
    EXPECT_TRUE(e.Name().has_value());
    EXPECT_EQ(e.Port(), 0);
    EXPECT_EQ(e.Id().size(), 32);
    EXPECT_NE(ServerEntry().Id(), e.Id());
}

TEST(ServerEntry, SettersAnnounceAroundTheAssignmentAndSkipEqualValues)
{
    ServerEntry e;
    e.SetProtocol(QStringLiteral("vless"));
    Recorder r(e);
    QString seenInsideChanged;
    QObject::connect(&e, &ObservableObject::propertyChanged, [&](const QString& n) {
        if (n == u"DisplayProtocol")
            seenInsideChanged = e.DisplayProtocol();
    });
    e.SetProtocol(QStringLiteral("vmess"));
    EXPECT_EQ(r.take(), (QStringList{"-Protocol", "-DisplayProtocol", "-IsChain", "+Protocol", "+DisplayProtocol", "+IsChain"}));
    EXPECT_EQ(seenInsideChanged, QStringLiteral("VMess"));
    e.SetProtocol(QStringLiteral("vmess"));
    EXPECT_TRUE(r.take().isEmpty());

    e.SetNetwork(QStringLiteral("TCP")); // texts compare ordinally
    EXPECT_EQ(r.take(), (QStringList{"-Network", "+Network"}));
    e.SetNetwork(std::nullopt); // null differs from every text, the empty one included
    EXPECT_EQ(r.take(), (QStringList{"-Network", "+Network"}));
    e.SetNetwork(std::nullopt);
    e.SetPort(0);
    e.SetIsFavorite(false);
    EXPECT_TRUE(r.take().isEmpty());
    e.SetName(std::nullopt); // the empty text and null differ
    EXPECT_EQ(r.take(), (QStringList{"-Name", "+Name"}));
    e.SetName(QString());
    EXPECT_EQ(r.take(), (QStringList{"-Name", "+Name"}));
}

TEST(ServerEntry, LatencyAnnouncesItsDerivedTexts)
{
    FakeTexts texts;
    ServerEntry e;
    Recorder r(e);
    EXPECT_EQ(e.LatencyText(), QString());
    EXPECT_FALSE(e.HasLatency());
    e.SetLatencyMs(0);
    EXPECT_EQ(r.take(), (QStringList{"-LatencyMs", "-LatencyText", "-HasLatency", "+LatencyMs", "+LatencyText", "+HasLatency"}));
    EXPECT_EQ(e.LatencyText(), QStringLiteral("0 ms"));
    e.SetLatencyMs(-1);
    EXPECT_EQ(e.LatencyText(), QStringLiteral("<ServerDetail_Timeout>"));
    EXPECT_TRUE(e.HasLatency());
    e.SetLatencyMs(-1);
    r.take();
    e.SetLatencyMs(-1);
    EXPECT_TRUE(r.take().isEmpty());
    e.SetLatencyMs(std::nullopt);
    EXPECT_EQ(e.LatencyText(), QString());
    EXPECT_FALSE(e.HasLatency());
}

TEST(ServerEntry, BlankIdBecomesAFreshOne)
{
    ServerEntry e;
    Recorder r(e);
    const QString before = e.Id();
    for (const NullableString& blank : {NullableString(), NullableString(QString()), NullableString(" \t\u3000")}) {
        e.SetId(blank);
        EXPECT_EQ(e.Id().size(), 32);
        EXPECT_FALSE(e.Id().trimmed().isEmpty());
    }
    EXPECT_NE(e.Id(), before);
    EXPECT_EQ(r.take().first(), QStringLiteral("-Id"));
    e.SetId(QStringLiteral("x"));
    EXPECT_EQ(e.Id(), QStringLiteral("x"));
}

TEST(ServerEntry, DisplayProtocolTable)
{
    const std::pair<NullableString, QString> cases[] = {
        {QStringLiteral("VLESS"), QStringLiteral("VLESS")},
        {QStringLiteral("vless"), QStringLiteral("VLESS")},
        {QStringLiteral("Vmess"), QStringLiteral("VMess")},
        {QStringLiteral("SS"), QStringLiteral("Shadowsocks")},
        {QStringLiteral("http"), QStringLiteral("HTTP")},
        {QStringLiteral("chain"), QStringLiteral("ProxyChain")},
        {QStringLiteral("socks"), QStringLiteral("SOCKS")},
        {QStringLiteral("anytls"), QStringLiteral("AnyTLS")},
        {QStringLiteral("trojan"), QStringLiteral("Trojan")},
        {QStringLiteral("Hysteria2"), QStringLiteral("Hysteria 2")},
        {QStringLiteral("wireguard"), QStringLiteral("WireGuard")},
        {QStringLiteral("shadowsocks"), QStringLiteral("shadowsocks")},
        {QStringLiteral("Tuic"), QStringLiteral("Tuic")},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(ServerEntry::GetDisplayProtocol(id), name) << id.value_or("(null)").toStdString();
}

TEST(ServerEntry, IsChainIgnoresAsciiCaseOnly)
{
    const std::pair<NullableString, bool> cases[] = {
        {QStringLiteral("chain"), true},
        {QStringLiteral("CHAIN"), true},
        {QStringLiteral("Chain"), true},
        {QStringLiteral("chain "), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto& [protocol, chain] : cases) {
        ServerEntry e;
        e.SetProtocol(protocol);
        EXPECT_EQ(e.IsChain(), chain) << protocol.value_or("(null)").toStdString();
    }
}

TEST(ServerEntry, CopyConfigFromKeepsIdentityAndRuntimeState)
{
    ServerEntry target;
    target.SetSubscriptionId(QStringLiteral("sub"));
    target.SetIsFavorite(true);
    target.SetIsActive(true);
    target.SetLatencyMs(42);
    target.SetIsTestingLatency(true);
    target.SetName(QStringLiteral("old"));
    const QString id = target.Id();

    ServerEntry same;
    same.SetName(QStringLiteral("old"));
    Recorder r(target);
    target.CopyConfigFrom(same);
    EXPECT_TRUE(r.take().isEmpty());

    ServerEntry chain;
    chain.SetProtocol(QStringLiteral("chain"));
    chain.SetName(QStringLiteral("A -> B"));
    chain.SetChainEntryServerId(QStringLiteral("entry"));
    chain.SetChainExitServerId(QStringLiteral("exit"));
    chain.SetWgMtu(1280);
    chain.SetNetwork(std::nullopt);
    chain.SetSubscriptionId(QStringLiteral("other"));
    chain.SetIsFavorite(false);
    target.CopyConfigFrom(chain);
    const QStringList log = r.take();
    EXPECT_EQ(log.filter(QStringLiteral("+")),
              (QStringList{"+Name", "+Protocol", "+DisplayProtocol", "+IsChain", "+Network", "+ChainEntryServerId", "+ChainExitServerId",
                           "+WgMtu"}));
    EXPECT_TRUE(target.IsChain());
    EXPECT_EQ(target.ChainEntryServerId(), QStringLiteral("entry"));
    EXPECT_EQ(target.ChainExitServerId(), QStringLiteral("exit"));
    EXPECT_FALSE(target.Network().has_value());
    EXPECT_EQ(target.Id(), id);
    EXPECT_EQ(target.SubscriptionId(), QStringLiteral("sub"));
    EXPECT_TRUE(target.IsFavorite());
    EXPECT_TRUE(target.IsActive());
    EXPECT_EQ(target.LatencyMs(), 42);
    EXPECT_TRUE(target.IsTestingLatency());
}
