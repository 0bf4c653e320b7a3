/*
 * Pins down how a server entry stores its members, which notifications surround a change and how
 * entries share storage. The notification checks set a member, drain a Recorder and compare the
 * ordered names, so each drain also gives the next step an empty log. A table of getter and setter
 * pointers runs one sequence over many text members. The sharing test sends entries through a
 * TextPool and then changes one, which must leave the others as they were. Texts that need a
 * lookup come from a static function that FakeTexts installs and removes.
 */
#include "models/ServerEntry.h"
#include "models/TextLookup.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <string_view>
#include <vector>

namespace {

// Records every notification of an entry as "-Name" (changing) and "+Name" (changed).
// It stops listening when it goes, so an entry may outlive it.
struct Recorder
{
    explicit Recorder(ServerEntry& e)
    {
        // Passing context as the receiver ties both connections to its lifetime, so the lambdas
        // cannot run once the recorder is gone.
        QObject::connect(&e, &ObservableObject::propertyChanging, &context, [this](const QString& n) { log << u'-' + n; });
        QObject::connect(&e, &ObservableObject::propertyChanged, &context, [this](const QString& n) { log << u'+' + n; });
    }
    // Hands out the log and leaves it empty, so the next call returns just what was announced in
    // between.
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
    // Declared last and therefore destroyed first, which cuts the connections while log still
    // exists.
    QObject context;
};

// Texts look up as "<key>" or "<key>|arg" so the tests see which key and value were used.
struct FakeTexts
{
    FakeTexts()
    {
        TextLookup::Lookup = [](const QString& key) {
            // This key gets a placeholder so the number itself shows up: a latency of 0 reads "0
            // ms". Other keys come back in angle brackets.
            if (key == u"ServerDetail_LatencyMs")
                return QStringLiteral("{0} ms");
            return QStringLiteral("<%1>").arg(key);
        };
    }
    // Lookup is static, so a fake left in place would carry over into later tests.
    ~FakeTexts() { TextLookup::Lookup = nullptr; }
};

// Every text member: its name, getter and setter.
struct TextMember
{
    // Points at the string literal the macro makes from the member's name, so nothing has to own
    // it.
    const char* name;
    // The getter returns a reference into the entry, which lets the sharing test compare addresses
    // and not just contents.
    const NullableString& (ServerEntry::*get)() const;
    void (ServerEntry::*set)(NullableString);
};

std::vector<TextMember> textMembers()
{
// Builds the text, the getter and the setter from one token, so the three cannot drift apart. A
// member left out of the list below is skipped by both tests that walk the table.
#define MEMBER(Name)                                                                                                                       \
    TextMember                                                                                                                             \
    {                                                                                                                                      \
#Name, &ServerEntry::Name, &ServerEntry::Set##Name                                                                                 \
    }
    return {
        MEMBER(SubscriptionId),
        MEMBER(Name),
        MEMBER(Host),
        MEMBER(Protocol),
        MEMBER(Encryption),
        MEMBER(Username),
        MEMBER(Password),
        MEMBER(Uuid),
        MEMBER(Network),
        MEMBER(Path),
        MEMBER(WsHost),
        MEMBER(XhttpMode),
        MEMBER(XhttpExtra),
        MEMBER(Security),
        MEMBER(Sni),
        MEMBER(Fingerprint),
        MEMBER(PinnedPeerCertSha256),
        MEMBER(EchConfigList),
        MEMBER(EchForceQuery),
        MEMBER(PublicKey),
        MEMBER(ShortId),
        MEMBER(SpiderX),
        MEMBER(Flow),
        MEMBER(VlessEncryption),
        MEMBER(Finalmask),
        MEMBER(ChainEntryServerId),
        MEMBER(ChainExitServerId),
        MEMBER(WgPrivateKey),
        MEMBER(WgPublicKey),
        MEMBER(WgPreSharedKey),
        MEMBER(WgLocalAddress),
        MEMBER(WgReserved),
    };
#undef MEMBER
}

} // namespace

TEST(ServerEntry, NewEntryHasItsConstructorValues)
{
    ServerEntry e;
    EXPECT_EQ(e.Network(), QStringLiteral("tcp"));
    EXPECT_EQ(e.Name(), QString());
    EXPECT_TRUE(e.Name().has_value());
    EXPECT_EQ(e.Port(), 0);
    EXPECT_EQ(e.Id().size(), 32);
    // The temporary entry gets an id of its own, so ids are made per entry and are no fixed
    // default.
    EXPECT_NE(ServerEntry().Id(), e.Id());
}

TEST(ServerEntry, SettersAnnounceAroundTheAssignmentAndSkipEqualValues)
{
    ServerEntry e;
    // Set before the recorder exists, so this first change stays out of the log and the next one
    // starts from a known value.
    e.SetProtocol(QStringLiteral("vless"));
    Recorder r(e);
    QString seenInsideChanged;
    // Reading the derived text inside the handler shows that the value is assigned before the
    // changed signals go out: it must already be "VMess", not the earlier "VLESS".
    QObject::connect(&e, &ObservableObject::propertyChanged, [&](const QString& n) {
        if (n == u"DisplayProtocol")
            seenInsideChanged = e.DisplayProtocol();
    });
    e.SetProtocol(QStringLiteral("vmess"));
    // All changing names come before the assignment and all changed names after it. In both halves
    // the derived names follow the member they depend on.
    EXPECT_EQ(r.take(), (QStringList{"-Protocol", "-DisplayProtocol", "-IsChain", "+Protocol", "+DisplayProtocol", "+IsChain"}));
    EXPECT_EQ(seenInsideChanged, QStringLiteral("VMess"));
    e.SetProtocol(QStringLiteral("vmess"));
    EXPECT_TRUE(r.take().isEmpty());

    e.SetNetwork(QStringLiteral("TCP")); // texts compare ordinally
    EXPECT_EQ(r.take(), (QStringList{"-Network", "+Network"}));
    e.SetNetwork(std::nullopt); // null differs from every text, the empty one included
    EXPECT_EQ(r.take(), (QStringList{"-Network", "+Network"}));
    e.SetNetwork(std::nullopt);
    // Port is already 0 and the favourite flag already false on a new entry, so these two setters
    // find equal values and stay silent, like the repeated null above.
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
    // Zero is a measured value and differs from null, so it is announced and gives a text.
    e.SetLatencyMs(0);
    EXPECT_EQ(r.take(), (QStringList{"-LatencyMs", "-LatencyText", "-HasLatency", "+LatencyMs", "+LatencyText", "+HasLatency"}));
    EXPECT_EQ(e.LatencyText(), QStringLiteral("0 ms"));
    // A negative latency reads as a timeout but still counts as having a latency; null is what
    // clears both.
    e.SetLatencyMs(-1);
    EXPECT_EQ(e.LatencyText(), QStringLiteral("<ServerDetail_Timeout>"));
    EXPECT_TRUE(e.HasLatency());
    e.SetLatencyMs(-1);
    // Drops what the earlier steps logged, so the check below covers the one repeated set.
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
    // Null, empty and white space all count as blank. U+3000 is the ideographic space, so a test
    // for ASCII blanks alone would not be enough.
    for (const NullableString& blank : {NullableString(), NullableString(QString()), NullableString(" \t\u3000")}) {
        e.SetId(blank);
        EXPECT_EQ(e.Id().size(), 32);
        EXPECT_FALSE(e.Id().trimmed().isEmpty());
    }
    EXPECT_NE(e.Id(), before);
    // The log holds three rounds of notifications by now, so just its first entry is compared.
    EXPECT_EQ(r.take().first(), QStringLiteral("-Id"));
    e.SetId(QStringLiteral("x"));
    EXPECT_EQ(e.Id(), QStringLiteral("x"));
}

TEST(ServerEntry, DisplayProtocolTable)
{
    // Matching ignores case, and an id without a display name comes back unchanged: "Tuic" stays
    // "Tuic". "shadowsocks" is such an id too, because the one that maps to "Shadowsocks" is "SS".
    // Null gives an empty text.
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
    // The trailing blank in "chain " is not trimmed away, and neither null nor the empty text
    // makes a chain.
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
    // These members must survive the copy. They get values that differ from a new entry's, so
    // overwriting one from the source would show.
    target.SetSubscriptionId(QStringLiteral("sub"));
    target.SetIsFavorite(true);
    target.SetIsActive(true);
    target.SetLatencyMs(42);
    target.SetIsTestingLatency(true);
    target.SetName(QStringLiteral("old"));
    const QString id = target.Id();

    // Differs from the target in id, subscription, favourite, active and latency state but not in
    // its configuration. An empty log therefore shows both that equal values are skipped and that
    // those other members are left alone.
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
    // The target holds "tcp" here, so the copy has to carry null over as null and not as an empty
    // text.
    chain.SetNetwork(std::nullopt);
    // Set to values the target must not take over; the checks at the end still expect "sub" and
    // true.
    chain.SetSubscriptionId(QStringLiteral("other"));
    chain.SetIsFavorite(false);
    target.CopyConfigFrom(chain);
    const QStringList log = r.take();
    // Keeps the changed half of the log. Its order is the order in which the copy assigns members,
    // with the names derived from the protocol right behind it; members that were equal do not
    // appear.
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

// Every text member on its own: its constructor value, a text, null and the
// empty text each read back exactly (null and empty stay apart), each change is
// announced once under the member's name, and no other entry sees it.
TEST(ServerEntry, EveryTextMemberKeepsNullEmptyAndTextApart)
{
    const std::vector<TextMember> members = textMembers();
    for (const TextMember& m : members) {
        SCOPED_TRACE(m.name);
        const QString name = QString::fromLatin1(m.name);
        // Protocol is the one member in the table with derived names, so it needs the longer list.
        const QStringList announced = name == u"Protocol"
            ? QStringList{"-Protocol", "-DisplayProtocol", "-IsChain", "+Protocol", "+DisplayProtocol", "+IsChain"}
            : QStringList{u'-' + name, u'+' + name};
        ServerEntry e;
        ServerEntry other;
        // Copied, not bound as a reference, because the setter calls below would change it and
        // spoil the comparisons at the end of the round.
        const NullableString initial = (e.*m.get)();
        // Has to stop the test on failure, since the next lines dereference the value.
        ASSERT_TRUE(initial.has_value());
        EXPECT_EQ(*initial, name == u"Network" ? QStringLiteral("tcp") : QString());
        // Asks for QString's own null state, not the optional's: the optional holds a value here,
        // and that value is a default-constructed string except for Network.
        EXPECT_EQ(initial->isNull(), name != u"Network");
        Recorder r(e);

        (e.*m.set)(QStringLiteral("v"));
        EXPECT_EQ((e.*m.get)(), QStringLiteral("v"));
        EXPECT_EQ(r.take(), announced);
        (e.*m.set)(std::nullopt);
        EXPECT_FALSE((e.*m.get)().has_value());
        EXPECT_EQ(r.take(), announced);
        (e.*m.set)(std::nullopt);
        EXPECT_TRUE(r.take().isEmpty());
        (e.*m.set)(QString());
        ASSERT_TRUE((e.*m.get)().has_value());
        EXPECT_TRUE((e.*m.get)()->isEmpty());
        EXPECT_EQ(r.take(), announced);

        // A write that landed in storage shared between entries would show up in the existing
        // entry or in a newly built one.
        EXPECT_EQ((other.*m.get)(), initial);
        EXPECT_EQ((ServerEntry().*m.get)(), initial);
    }
    // The MTU is a number and does not fit the text table, so it gets a shorter round of its own.
    ServerEntry e;
    Recorder r(e);
    e.SetWgMtu(1280);
    EXPECT_EQ(e.WgMtu(), 1280);
    EXPECT_EQ(r.take(), (QStringList{"-WgMtu", "+WgMtu"}));
    EXPECT_EQ(ServerEntry().WgMtu(), 0);
}

// Entries read together share their equal texts (not the name, one of a kind
// by nature) and equal rare members, and stay what they were: null, empty and
// text apart, and an entry changed afterwards changes alone, silently shared or not.
TEST(ServerEntry, EntriesSharingTextsStayApartWhenOneChanges)
{
    for (const TextMember& m : textMembers()) {
        SCOPED_TRACE(m.name);
        // Wrapped in a string_view because comparing two char pointers would compare addresses,
        // not text.
        const bool shared = std::string_view(m.name) != "Name";
        // Equal texts made apart, as a reader makes them.
        const auto text = [] { return QString::fromLatin1("same text"); };
        // Indexes 0 and 1 hold equal texts that should end up shared. The other three must not be
        // merged with them or with each other: a different text, null and empty.
        const NullableString values[] = {text(), text(), QStringLiteral("other"), std::nullopt, QString()};
        std::vector<std::unique_ptr<ServerEntry>> entries;
        // A new pool for each member, so a match can come only from the entries of this round.
        ServerEntry::TextPool pool;
        for (const NullableString& value : values) {
            // The setter below gets a string rebuilt from raw characters, so equal texts start in
            // separate buffers and a shared buffer later on must come from the pool. Null is
            // passed on as it is.
            entries.push_back(std::make_unique<ServerEntry>());
            (entries.back().get()->*m.set)(value ? NullableString(QString(value->constData(), value->size())) : value);
            Recorder r(*entries.back());
            entries.back()->ShareTextsThrough(pool);
            EXPECT_TRUE(r.take().isEmpty()) << "nothing is announced";
        }
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ((entries[i].get()->*m.get)(), values[i]) << i;
        EXPECT_TRUE((entries[4].get()->*m.get)().has_value());
        // Equal addresses mean one character buffer. Reading through the const getter does not
        // detach the string, so looking does not undo the sharing.
        const auto data = [&](size_t i) { return (entries[i].get()->*m.get)()->constData(); };
        // For Name the addresses must differ, since names are left out of the pool.
        EXPECT_EQ(data(0) == data(1), shared);

        // Entry 1 shares its buffer with entry 0 for every member but Name, so changing it would
        // reveal a write into shared characters.
        Recorder r(*entries[1]);
        (entries[1].get()->*m.set)(QStringLiteral("changed"));
        EXPECT_FALSE(r.take().isEmpty());
        EXPECT_EQ((entries[0].get()->*m.get)(), QStringLiteral("same text"));
        EXPECT_EQ((entries[1].get()->*m.get)(), QStringLiteral("changed"));
    }

    // Rare members as a whole: equal ones are one, and a change to one entry's
    // copy-on-write block is that entry's only.
    ServerEntry::TextPool pool;
    ServerEntry a, b, c;
    for (ServerEntry* e : {&a, &b, &c}) {
        e->SetXhttpExtra(QStringLiteral("{\"xPaddingBytes\":\"100-1000\"}"));
        e->SetWgMtu(1280);
    }
    // One differing number is enough to keep the whole block of c apart, even though its text
    // equals that of a and b.
    c.SetWgMtu(1420);
    for (ServerEntry* e : {&a, &b, &c})
        e->ShareTextsThrough(pool);
    // Compares the addresses of the optional objects, not of their characters, so equality means
    // that both getters reach into the same block.
    EXPECT_EQ(&a.XhttpExtra(), &b.XhttpExtra()) << "one block";
    EXPECT_NE(&a.XhttpExtra(), &c.XhttpExtra());
    Recorder r(b);
    // The first write must give b a block of its own before assigning; the second then goes into
    // that block. The log names the two set members and nothing that was merely carried over.
    b.SetWgMtu(9000);
    b.SetEchForceQuery(QStringLiteral("full"));
    EXPECT_EQ(r.take(), (QStringList{"-WgMtu", "+WgMtu", "-EchForceQuery", "+EchForceQuery"}));
    EXPECT_EQ(a.WgMtu(), 1280);
    EXPECT_EQ(a.EchForceQuery(), QString());
    EXPECT_EQ(b.WgMtu(), 9000);
    // The text that was not touched has to survive the split from the shared block.
    EXPECT_EQ(b.XhttpExtra(), a.XhttpExtra());
    EXPECT_EQ(c.WgMtu(), 1420);
}
