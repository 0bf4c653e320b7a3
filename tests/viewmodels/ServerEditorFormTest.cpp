/*
 * Exercises the server editor form from opening to saving. A form starts empty or reads an
 * existing entry, the tests change its choices through the Select methods and its free values
 * through Fields(), and Save writes the result into a new entry for nullptr or into the entry it
 * is given. The protocol, transport and security choices together decide which controls are
 * visible and which values Save keeps, and the two sets differ for some protocols. The last tests
 * compare stored bytes, to show that dropping a form changes nothing and that saving an untouched
 * one reproduces its input.
 */
#include "viewmodels/forms/ServerEditorForm.h"

#include "links/FinalmaskJson.h"
#include "models/ServerEntry.h"

#include "FormTestSupport.h"

#include <gtest/gtest.h>

using FormTestSupport::ReadBack;
using FormTestSupport::StoredBytes;

namespace {

// A null value becomes "<null>", so an expectation of QString() also proves that a cleared field
// holds an empty string and not null.
QString text(const NullableString& value)
{
    return value.value_or(QStringLiteral("<null>"));
}

// The optional controls a visibility shows, by name.
QStringList shown(const ServerEditorVisibility& v)
{
    // Names come out in the order of the add calls below, and the tests compare whole lists, so an
    // expected list must follow the same order and a new control must be added here to be noticed.
    QStringList names;
    const auto add = [&names](bool on, const char* name) {
        if (on)
            names << QString::fromLatin1(name);
    };
    add(v.Transport, "transport");
    add(v.Security, "security");
    add(v.Cipher, "cipher");
    add(v.Username, "username");
    add(v.Password, "password");
    add(v.Uuid, "uuid");
    add(v.AlterId, "alterId");
    add(v.Path, "path");
    add(v.WsHost, "wsHost");
    add(v.XhttpMode, "xhttpMode");
    add(v.XhttpExtra, "xhttpExtra");
    add(v.Sni, "sni");
    add(v.Fingerprint, "fingerprint");
    add(v.AllowInsecure, "allowInsecure");
    add(v.UseSystemCa, "systemCa");
    add(v.PinnedCertificate, "pinned");
    add(v.EchConfigList, "ech");
    add(v.PublicKey, "publicKey");
    add(v.ShortId, "shortId");
    add(v.SpiderX, "spiderX");
    add(v.Flow, "flow");
    add(v.VlessEncryption, "vlessEncryption");
    add(v.WireGuard, "wireguard");
    return names;
}

// Every free field filled, so that Save's clearing has something to clear.
void fillEverything(ServerEditorForm& form)
{
    // Fields() gives a reference, so these writes land in the form itself. Protocol, transport,
    // security, cipher and XHTTP mode are left alone; callers pick them with the Select methods.
    ServerEditorFields& f = form.Fields();
    // The spaces around name, host and password are there to be trimmed: the save tests expect
    // "Tokyo 1", "example.org" and "s3cret".
    f.Name = QStringLiteral("  Tokyo 1 ");
    f.Host = QStringLiteral(" example.org ");
    // Port, alter id and MTU go in as typed text, because their setters do the parsing and range
    // limiting of a number box.
    form.SetPortText(u"8443");
    f.Username = QStringLiteral("user");
    f.Password = QStringLiteral(" s3cret ");
    f.Uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    form.SetAlterIdText(u"4");
    f.Path = QStringLiteral("/ray");
    f.WsHost = QStringLiteral("cdn.example.org");
    f.XhttpExtra = QStringLiteral("{\"xPaddingBytes\": \"100-1000\"}");
    f.Sni = QStringLiteral("sni.example.org");
    f.Fingerprint = QStringLiteral("chrome");
    f.AllowInsecure = true;
    f.UseSystemCa = true;
    // The colons disappear on saving, so this value is expected back as "ABCDEF".
    f.PinnedPeerCertSha256 = QStringLiteral("AB:CD:EF");
    f.EchConfigList = QStringLiteral("AEX+DQBB");
    f.PublicKey = QStringLiteral("pbk");
    f.ShortId = QStringLiteral("6ba85179e30d4fc2");
    f.SpiderX = QStringLiteral("/spider");
    f.Flow = QStringLiteral("xtls-rprx-vision");
    f.VlessEncryption = QStringLiteral("mlkem768x25519plus.native.0rtt.key");
    f.WgPrivateKey = QStringLiteral("priv");
    f.WgPublicKey = QStringLiteral("pub");
    f.WgPreSharedKey = QStringLiteral("psk");
    f.WgLocalAddress = QStringLiteral("172.16.0.2/32, fd00::2/128");
    form.SetWgMtuText(u"1280");
    f.WgReserved = QStringLiteral("0,0,0");
    f.Finalmask = QStringLiteral("{\"udp\": [{\"type\": \"salamander\", \"settings\": {\"password\": \"obfs\"}}]}");
}

// Builds a stored server with name, host, port and the three choices set and everything else at
// the ServerEntry defaults. The strings need not be ones the form offers, which lets tests open
// values such as " WS " or "quic". A shared pointer is returned because Save takes one, while the
// form's constructor takes the raw pointer.
std::shared_ptr<ServerEntry> entryWith(const QString& protocol, const QString& network, const QString& security)
{
    auto entry = std::make_shared<ServerEntry>();
    entry->SetName(QStringLiteral("n"));
    entry->SetHost(QStringLiteral("h.example"));
    entry->SetPort(443);
    entry->SetProtocol(protocol);
    entry->SetNetwork(network);
    entry->SetSecurity(security);
    return entry;
}

} // namespace

TEST(ServerEditorForm, AddingWithoutTouchingAnythingStoresTheDefaults)
{
    ServerEditorForm form;
    EXPECT_FALSE(form.IsEditing());
    EXPECT_EQ(form.Title().Key, QStringLiteral("EditServer_AddTitle"));
    // With nullptr there is no entry to update, so Save creates one and returns it.
    const auto entry = form.Save(nullptr);
    EXPECT_EQ(text(entry->Protocol()), QStringLiteral("ss"));
    EXPECT_EQ(entry->Port(), 443);
    EXPECT_EQ(text(entry->Encryption()), QStringLiteral("aes-128-gcm"));
    EXPECT_EQ(text(entry->Network()), QStringLiteral("tcp"));
    EXPECT_EQ(text(entry->Security()), QStringLiteral("none"));
    EXPECT_EQ(entry->WgMtu(), 0);
    EXPECT_EQ(entry->AlterId(), 0);
    // Text left untouched is stored as an empty string; a null would show up here as "<null>".
    EXPECT_EQ(text(entry->Name()), QString());
    EXPECT_EQ(text(entry->XhttpMode()), QString());
    EXPECT_EQ(text(entry->Finalmask()), QString());
}

TEST(ServerEditorForm, VisibilityFollowsProtocolTransportAndSecurity)
{
    struct Case
    {
        const char* protocol;
        const char* transport;
        const char* security;
        QStringList expected;
    };
    // The protocol decides first whether the transport and security boxes exist, then their values
    // add controls. For example, ss with ws and tls gains path and wsHost from ws, and sni,
    // fingerprint, allowInsecure, systemCa and pinned from tls. grpc adds only the path. reality
    // swaps systemCa and pinned for publicKey, shortId and spiderX. In these rows ech needs both
    // vless and tls.
    const QList<Case> cases{
        {"ss", "tcp", "none", {"transport", "security", "cipher", "password"}},
        {"ss",
         "ws",
         "tls",
         {"transport", "security", "cipher", "password", "path", "wsHost", "sni", "fingerprint", "allowInsecure", "systemCa", "pinned"}},
        {"vmess", "grpc", "none", {"transport", "security", "uuid", "alterId", "path"}},
        {"vless",
         "xhttp",
         "tls",
         {"transport", "security", "uuid", "path", "wsHost", "xhttpMode", "xhttpExtra", "sni", "fingerprint", "allowInsecure", "systemCa",
          "pinned", "ech", "flow", "vlessEncryption"}},
        {"vless",
         "tcp",
         "reality",
         {"transport", "security", "uuid", "sni", "fingerprint", "allowInsecure", "publicKey", "shortId", "spiderX", "flow",
          "vlessEncryption"}},
        {"trojan", "tcp", "tls", {"transport", "security", "password", "sni", "fingerprint", "allowInsecure", "systemCa", "pinned"}},
        // anytls has security but no transport, so its hidden transport never shows a path.
        {"anytls", "ws", "reality", {"security", "password", "sni", "fingerprint", "allowInsecure", "publicKey", "shortId", "spiderX"}},
        // hysteria2, socks, http and wireguard have neither: what their hidden boxes hold does not count.
        {"hysteria2", "ws", "reality", {"password", "sni", "allowInsecure", "systemCa", "pinned"}},
        {"socks", "xhttp", "tls", {"username", "password"}},
        {"http", "tcp", "none", {"username", "password"}},
        {"wireguard", "grpc", "tls", {"wireguard"}},
    };
    for (const Case& c : cases) {
        // The trace names the combination, since every row fails at the same assertion.
        SCOPED_TRACE(std::string(c.protocol) + "/" + c.transport + "/" + c.security);
        EXPECT_EQ(shown(ServerEditorForm::ComputeVisibility(QString::fromLatin1(c.protocol), QString::fromLatin1(c.transport),
                                                            QString::fromLatin1(c.security))),
                  c.expected);
    }
}

TEST(ServerEditorForm, VisibilityFollowsTheChoicesAsTheyChange)
{
    ServerEditorForm form;
    form.SelectProtocol(QStringLiteral("vless"));
    form.SelectTransport(QStringLiteral("ws"));
    EXPECT_TRUE(form.Visibility().WsHost);
    form.SelectSecurity(QStringLiteral("reality"));
    EXPECT_TRUE(form.Visibility().PublicKey);
    EXPECT_FALSE(form.Visibility().PinnedCertificate);
    // The ws and reality choices made above no longer show anything: wireguard hides both boxes
    // and the controls that depend on them.
    form.SelectProtocol(QStringLiteral("wireguard"));
    EXPECT_EQ(shown(form.Visibility()), QStringList{QStringLiteral("wireguard")});
}

TEST(ServerEditorForm, TrojanAndHysteria2BringTlsOnlyWhenTheUserChangesTheProtocol)
{
    ServerEditorForm form;
    // Picking trojan moves the initial "none" to "tls".
    form.SelectProtocol(QStringLiteral("trojan"));
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));
    // Leaving trojan does not undo the move: security stays at "tls" until it is chosen again.
    form.SelectProtocol(QStringLiteral("ss"));
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));

    // Security goes back to "none" first, otherwise the "tls" left over from trojan would hide
    // whether hysteria2 sets it too.
    form.SelectSecurity(QStringLiteral("none"));
    form.SelectProtocol(QStringLiteral("hysteria2"));
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));

    // A stored trojan server keeps its "none" when it is only opened.
    ServerEditorForm opened(entryWith(QStringLiteral("trojan"), QStringLiteral("tcp"), QStringLiteral("none")).get());
    EXPECT_EQ(opened.Security(), QStringLiteral("none"));
}

TEST(ServerEditorForm, AnyTlsHasNoNoneSecurityAndGivesItBackWhenLeft)
{
    // The full list, in display order. anytls offers it without "none", so a selected "none" has
    // to move to "tls".
    const QStringList all{QStringLiteral("none"), QStringLiteral("tls"), QStringLiteral("reality")};
    ServerEditorForm form;
    form.SelectProtocol(QStringLiteral("anytls"));
    EXPECT_EQ(form.SecurityChoices(), (QStringList{QStringLiteral("tls"), QStringLiteral("reality")}));
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));
    // Leaving anytls restores "none" as a choice but not as the selection, which stays at "tls".
    form.SelectProtocol(QStringLiteral("ss"));
    EXPECT_EQ(form.SecurityChoices(), all);
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));

    // A stored "reality" is valid for anytls, so opening keeps it while the list still leaves out
    // "none".
    ServerEditorForm reality(entryWith(QStringLiteral("anytls"), QStringLiteral("tcp"), QStringLiteral("reality")).get());
    EXPECT_EQ(reality.Security(), QStringLiteral("reality"));
    EXPECT_FALSE(reality.SecurityChoices().contains(QStringLiteral("none")));
}

TEST(ServerEditorForm, OpeningReadsChoicesLeniently)
{
    // Stored choices are matched without regard to case or surrounding spaces, and the form then
    // reports the lower-case code: " WS " reads as "ws".
    auto entry = entryWith(QStringLiteral("VLESS"), QStringLiteral(" WS "), QStringLiteral("TLS"));
    entry->SetXhttpMode(QStringLiteral("Stream-One"));
    ServerEditorForm form(entry.get());
    EXPECT_TRUE(form.IsEditing());
    EXPECT_EQ(form.Protocol(), QStringLiteral("vless"));
    EXPECT_EQ(form.Transport(), QStringLiteral("ws"));
    EXPECT_EQ(form.Security(), QStringLiteral("tls"));
    EXPECT_EQ(form.XhttpMode(), QStringLiteral("stream-one"));

    // Values that match no choice fall back instead of failing: transport "quic" to "tcp",
    // security "xtls" to "none", and XHTTP mode "turbo" to an empty string.
    auto odd = entryWith(QStringLiteral("vmess"), QStringLiteral("quic"), QStringLiteral("xtls"));
    odd->SetXhttpMode(QStringLiteral("turbo"));
    ServerEditorForm oddForm(odd.get());
    EXPECT_EQ(oddForm.Transport(), QStringLiteral("tcp"));
    EXPECT_EQ(oddForm.Security(), QStringLiteral("none"));
    EXPECT_EQ(oddForm.XhttpMode(), QString());
    // A WireGuard MTU below 1 opens as 1420.
    EXPECT_EQ(oddForm.Fields().WgMtu, 1420);

    // A code in capitals selects its protocol; a code no choice carries leaves the selection.
    oddForm.SelectProtocol(QStringLiteral("TROJAN"));
    EXPECT_EQ(oddForm.Protocol(), QStringLiteral("trojan"));
    oddForm.SelectProtocol(QStringLiteral("chain"));
    EXPECT_EQ(oddForm.Protocol(), QStringLiteral("trojan"));
    // A stored protocol that is not offered selects nothing, which reads as "ss".
    ServerEditorForm unknown(entryWith(QStringLiteral("tuic"), QStringLiteral("tcp"), QStringLiteral("none")).get());
    // Index -1 means no selection, so code that needs to tell an unknown protocol from a real ss
    // must look at the index and not at Protocol().
    EXPECT_EQ(unknown.ProtocolIndex(), -1);
    EXPECT_EQ(unknown.Protocol(), QStringLiteral("ss"));
}

TEST(ServerEditorForm, AStoredLabelOutsideTheCipherListBecomesASeventhChoice)
{
    auto entry = entryWith(QStringLiteral("vmess"), QStringLiteral("tcp"), QStringLiteral("tls"));
    entry->SetEncryption(QStringLiteral("TLS"));
    ServerEditorForm form(entry.get());
    // Six ciphers are fixed, and the stored label is appended as the seventh. The assertion is
    // fatal because last() needs a list that is not empty.
    ASSERT_EQ(form.CipherChoices().size(), 7);
    EXPECT_EQ(form.CipherChoices().last(), QStringLiteral("TLS"));
    EXPECT_EQ(form.Cipher(), QStringLiteral("TLS"));
    // For vmess, Save derives the encryption label from the security, and tls gives "TLS", so the
    // label comes back unchanged.
    form.Save(entry);
    EXPECT_EQ(text(entry->Encryption()), QStringLiteral("TLS"));

    // An empty Encryption selects no cipher.
    ServerEditorForm empty(entryWith(QStringLiteral("ss"), QStringLiteral("tcp"), QStringLiteral("none")).get());
    // An empty value adds no seventh choice, and Cipher() reports the lack of a selection as no
    // value instead of an empty string.
    EXPECT_EQ(empty.CipherChoices().size(), 6);
    EXPECT_FALSE(empty.Cipher().has_value());
}

TEST(ServerEditorForm, SaveClearsWhatTheCombinationDoesNotUse)
{
    // The first three members are what the user picks, the rest what Save should store. They can
    // differ: anytls with xhttp and none is stored as tcp and tls.
    struct Case
    {
        const char* protocol;
        const char* transport;
        const char* security;
        // Expected stored values.
        const char* network;
        const char* storedSecurity;
        // Only ss stores the chosen cipher. The others get a label that follows the stored
        // security, such as "TLS", "Reality" or "None", except that socks and http store an empty
        // string and wireguard stores "WireGuard".
        const char* encryption;
        // Covers both the certificate digest and UseSystemCa, which are kept or cleared together.
        bool keepsPinned;
        bool keepsReality;
        bool keepsEch;
        bool keepsUsername;
        // Being hidden does not by itself clear a value: ss, trojan and hysteria2 show no uuid,
        // yet Save keeps it.
        bool keepsUuid;
        bool keepsXhttp;
        bool keepsWireGuard;
    };
    const QList<Case> cases{
        // ss with tls shows the pinned certificate but does not keep it.
        {"ss", "tcp", "tls", "tcp", "tls", "aes-256-gcm", false, false, false, false, true, false, false},
        {"vmess", "ws", "tls", "ws", "tls", "TLS", true, false, false, false, true, false, false},
        {"vless", "xhttp", "tls", "xhttp", "tls", "TLS", true, false, true, false, true, true, false},
        {"vless", "tcp", "reality", "tcp", "reality", "Reality", false, true, false, false, true, false, false},
        {"trojan", "grpc", "none", "grpc", "none", "None", false, false, false, false, true, false, false},
        // hysteria2 only has its security fixed: the hidden user name stays.
        {"hysteria2", "ws", "none", "ws", "tls", "TLS", true, false, false, true, true, false, false},
        {"anytls", "xhttp", "none", "tcp", "tls", "TLS", true, false, false, false, false, false, false},
        {"anytls", "ws", "reality", "tcp", "reality", "Reality", false, true, false, false, false, false, false},
        {"socks", "ws", "tls", "tcp", "none", "", false, false, false, true, false, false, false},
        {"http", "xhttp", "reality", "tcp", "none", "", false, false, false, true, false, false, false},
        {"wireguard", "ws", "tls", "", "", "WireGuard", false, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + "/" + c.transport + "/" + c.security);
        ServerEditorForm form;
        // Every row starts from a fully filled form, so an empty result proves that Save cleared
        // the value and not that it was missing.
        fillEverything(form);
        form.SelectCipher(QStringLiteral("aes-256-gcm"));
        form.SelectXhttpMode(QStringLiteral("packet-up"));
        // The protocol must be chosen before the security, because choosing trojan turns "none"
        // into "tls". In the trojan row, SelectSecurity then sets "none" again, and that is what
        // gets stored. With the two calls swapped, the row would store "tls".
        form.SelectProtocol(QString::fromLatin1(c.protocol));
        form.SelectTransport(QString::fromLatin1(c.transport));
        form.SelectSecurity(QString::fromLatin1(c.security));
        const auto e = form.Save(nullptr);

        EXPECT_EQ(text(e->Protocol()), QString::fromLatin1(c.protocol));
        EXPECT_EQ(text(e->Name()), QStringLiteral("Tokyo 1"));
        EXPECT_EQ(text(e->Host()), QStringLiteral("example.org"));
        EXPECT_EQ(e->Port(), 8443);
        EXPECT_EQ(text(e->Network()), QString::fromLatin1(c.network));
        EXPECT_EQ(text(e->Security()), QString::fromLatin1(c.storedSecurity));
        EXPECT_EQ(text(e->Encryption()), QString::fromLatin1(c.encryption));
        // The kept digest has lost the colons of the typed "AB:CD:EF".
        EXPECT_EQ(text(e->PinnedPeerCertSha256()), c.keepsPinned ? QStringLiteral("ABCDEF") : QString());
        EXPECT_EQ(e->UseSystemCa(), c.keepsPinned);
        EXPECT_EQ(text(e->PublicKey()), c.keepsReality ? QStringLiteral("pbk") : QString());
        EXPECT_EQ(text(e->ShortId()).isEmpty(), !c.keepsReality);
        EXPECT_EQ(text(e->EchConfigList()), c.keepsEch ? QStringLiteral("AEX+DQBB") : QString());
        EXPECT_EQ(text(e->Username()), c.keepsUsername ? QStringLiteral("user") : QString());
        EXPECT_EQ(text(e->Uuid()).isEmpty(), !c.keepsUuid);
        EXPECT_EQ(text(e->XhttpMode()), c.keepsXhttp ? QStringLiteral("packet-up") : QString());
        EXPECT_EQ(text(e->XhttpExtra()).isEmpty(), !c.keepsXhttp);
        EXPECT_EQ(text(e->WgPrivateKey()), c.keepsWireGuard ? QStringLiteral("priv") : QString());
        // The cleared MTU is 0, not the 1420 that the form shows when it opens an entry without a
        // usable one.
        EXPECT_EQ(e->WgMtu(), c.keepsWireGuard ? 1280 : 0);
        // QByteArray compares the characters; comparing the two char pointers directly would
        // compare addresses.
        const bool wireGuard = QByteArray(c.protocol) == "wireguard";
        // wireguard is the one protocol in the table that drops the password. vmess and vless keep
        // it although they do not show it.
        EXPECT_EQ(text(e->Password()), wireGuard ? QString() : QStringLiteral("s3cret"));
    }
}

TEST(ServerEditorForm, SocksHttpAndWireGuardLoseEveryTransportAndTlsField)
{
    for (const char* protocol : {"socks", "http", "wireguard"}) {
        SCOPED_TRACE(protocol);
        ServerEditorForm form;
        fillEverything(form);
        form.SelectProtocol(QString::fromLatin1(protocol));
        const auto e = form.Save(nullptr);
        // Going through text() makes a null fail as well as leftover text. EchForceQuery is the
        // one value in this list that fillEverything does not set, so for it the check is only
        // that it ends up empty.
        for (const NullableString& cleared : {e->Uuid(), e->Path(), e->WsHost(), e->XhttpMode(), e->XhttpExtra(), e->Sni(),
                                              e->Fingerprint(), e->PinnedPeerCertSha256(), e->EchConfigList(), e->EchForceQuery(),
                                              e->PublicKey(), e->ShortId(), e->SpiderX(), e->Flow(), e->VlessEncryption(), e->Finalmask()})
            EXPECT_EQ(text(cleared), QString());
        // Both values were filled beforehand, with 4 and true, so the zero and the false come from
        // Save.
        EXPECT_EQ(e->AlterId(), 0);
        EXPECT_FALSE(e->AllowInsecure());
    }
}

TEST(ServerEditorForm, EchIsKeptOnlyForVlessWithTlsAndANonBlankList)
{
    auto entry = entryWith(QStringLiteral("vless"), QStringLiteral("tcp"), QStringLiteral("tls"));
    entry->SetEchConfigList(QStringLiteral("AEX+DQBB"));
    // The query mode is set on the entry, and the tests change it through no form field. It has to
    // survive an unchanged save and go away together with the list.
    entry->SetEchForceQuery(QStringLiteral("full"));

    // Saved unchanged, the list and its query mode stay.
    ServerEditorForm(entry.get()).Save(entry);
    EXPECT_EQ(text(entry->EchConfigList()), QStringLiteral("AEX+DQBB"));
    EXPECT_EQ(text(entry->EchForceQuery()), QStringLiteral("full"));

    // The entry still holds the list and mode from the save above, so what is cleared here is
    // cleared by the switch to reality.
    ServerEditorForm reality(entry.get());
    reality.SelectSecurity(QStringLiteral("reality"));
    reality.Save(entry);
    EXPECT_EQ(text(entry->EchConfigList()), QString());
    EXPECT_EQ(text(entry->EchForceQuery()), QString());

    auto blank = entryWith(QStringLiteral("vless"), QStringLiteral("tcp"), QStringLiteral("tls"));
    blank->SetEchForceQuery(QStringLiteral("half"));
    ServerEditorForm blankForm(blank.get());
    // Spaces and tabs count as no list, so the stored mode "half" is dropped too.
    blankForm.Fields().EchConfigList = QStringLiteral("  \t ");
    blankForm.Save(blank);
    EXPECT_EQ(text(blank->EchConfigList()), QString());
    EXPECT_EQ(text(blank->EchForceQuery()), QString());
}

TEST(ServerEditorForm, HiddenTransportIsStillWritten)
{
    // hysteria2 hides the transport box but Save still writes its value, unlike anytls, for which
    // the table above expects "tcp" whatever was selected.
    ServerEditorForm form;
    form.SelectProtocol(QStringLiteral("hysteria2"));
    EXPECT_FALSE(form.Visibility().Transport);
    EXPECT_EQ(text(form.Save(nullptr)->Network()), QStringLiteral("tcp"));

    ServerEditorForm ws;
    // ws is picked while the form is still on its default protocol ss, which shows the transport,
    // and it then outlives the switch.
    ws.SelectTransport(QStringLiteral("ws"));
    ws.SelectProtocol(QStringLiteral("hysteria2"));
    EXPECT_EQ(text(ws.Save(nullptr)->Network()), QStringLiteral("ws"));
}

TEST(ServerEditorForm, PinnedCertificateIsStoredAsOneRunOfDigits)
{
    // Colons and spaces go wherever they stand, letter case stays, and no length is enforced: ten
    // digits pass through as they are.
    EXPECT_EQ(ServerEditorForm::NormalizePinnedCertificate(QStringLiteral("  AB:cd 12:34 :ef  ")), QStringLiteral("ABcd1234ef"));
    EXPECT_EQ(ServerEditorForm::NormalizePinnedCertificate(QStringLiteral(" : ")), QString());
}

TEST(ServerEditorForm, JsonFieldsAreNormalisedForStorageAndOtherTextIsKeptTrimmed)
{
    // Compact on purpose: storage uses an indented form, so the expected value comes from
    // NormalizeForStorage and not from this text.
    const QString object = QStringLiteral("{\"udp\":[{\"type\":\"salamander\",\"settings\":{\"password\":\"x\"}}]}");
    struct Case
    {
        QString typed;
        QString stored;
    };
    // Text that parses as JSON is stored indented by two spaces with CR LF breaks; text that does
    // not parse is only trimmed, and blank text becomes empty.
    const QList<Case> cases{
        {QStringLiteral("  ") + object + QStringLiteral("\n"), FinalmaskJson::NormalizeForStorage(object)},
        {QStringLiteral("  not json {  "), QStringLiteral("not json {")},
        // Any JSON value is rewritten, not only objects.
        {QStringLiteral("[1, 2]"), QStringLiteral("[\r\n  1,\r\n  2\r\n]")},
        {QStringLiteral(" \n\t "), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ServerEditorForm form;
        // vless with xhttp is the combination that keeps XhttpExtra; with another transport Save
        // would clear it and the second check below could not see the normalised text.
        form.SelectProtocol(QStringLiteral("vless"));
        form.SelectTransport(QStringLiteral("xhttp"));
        form.Fields().Finalmask = c.typed;
        form.Fields().XhttpExtra = c.typed;
        const auto e = form.Save(nullptr);
        EXPECT_EQ(text(e->Finalmask()), c.stored);
        EXPECT_EQ(text(e->XhttpExtra()), c.stored);
    }
    // The stored form of an object has CR LF breaks; the field shows them as LF.
    const QString stored = FinalmaskJson::NormalizeForStorage(object);
    // Fatal, because without a CR in the stored text the next check would pass without proving
    // anything.
    ASSERT_TRUE(stored.contains(QLatin1String("\r\n")));
    EXPECT_FALSE(ServerEditorForm::JsonBoxText(stored).contains(QLatin1Char('\r')));
}

TEST(ServerEditorForm, NumberFieldsTakeTypedTextAsTheirBoxDoes)
{
    struct Case
    {
        const char16_t* typed;
        int port;
    };
    // Starting from 443 each time.
    const QList<Case> cases{
        {u"8080", 8080}, {u"abc", 443},     {u"0", 1}, {u"65536", 65535}, {u"-5", 1},
        {u"80.9", 80},   {u" 1080 ", 1080}, {u"", 0},  {u"   ", 0},       {u"1e3", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        ServerEditorForm form;
        form.SetPortText(c.typed);
        EXPECT_EQ(form.Save(nullptr)->Port(), c.port);
    }
    ServerEditorForm form;
    // vmess is the protocol that shows the alter id, so the typed value is checked where it is in
    // use. 70000 is above the limit and becomes 65535.
    form.SelectProtocol(QStringLiteral("vmess"));
    form.SetAlterIdText(u"70000");
    EXPECT_EQ(form.Save(nullptr)->AlterId(), 65535);
}

TEST(ServerEditorForm, CancelLeavesTheEditedEntryAsItWas)
{
    auto entry = entryWith(QStringLiteral("vless"), QStringLiteral("ws"), QStringLiteral("tls"));
    entry->SetUuid(QStringLiteral("id"));
    // Taken before the form opens. Comparing stored bytes covers the whole written entry without
    // naming its fields.
    const QByteArray before = StoredBytes(entry);
    {
        // The form works on its own values and touches the entry only in Save. The inner scope
        // destroys it before the comparison, so a write during destruction would be caught as
        // well.
        ServerEditorForm form(entry.get());
        fillEverything(form);
        form.SelectProtocol(QStringLiteral("wireguard"));
        form.SelectSecurity(QStringLiteral("reality"));
        // Closed without Save: the form is dropped.
    }
    EXPECT_EQ(StoredBytes(entry), before);
}

TEST(ServerEditorForm, EditingChangesTheEntryInPlaceAndKeepsItsIdentity)
{
    auto entry = entryWith(QStringLiteral("vmess"), QStringLiteral("tcp"), QStringLiteral("none"));
    // Subscription and favourite mark are not part of the editor's fields, so Save has to leave
    // them as they are.
    entry->SetSubscriptionId(QStringLiteral("sub"));
    entry->SetIsFavorite(true);
    const QString id = entry->Id();
    ServerEditorForm form(entry.get());
    form.Fields().Name = QStringLiteral("renamed");
    // Compares pointers: Save must return the very entry it was given and not a replacement, so
    // that other holders of the entry see the change.
    EXPECT_EQ(form.Save(entry), entry);
    EXPECT_EQ(text(entry->Name()), QStringLiteral("renamed"));
    EXPECT_EQ(entry->Id(), id);
    EXPECT_EQ(text(entry->SubscriptionId()), QStringLiteral("sub"));
    EXPECT_TRUE(entry->IsFavorite());
}

TEST(ServerEditorForm, PasswordIsMaskedUntilRevealed)
{
    ServerEditorForm form;
    EXPECT_FALSE(form.IsPasswordRevealed());
    // The tooltip names what a click will do, not the current state: "show" while masked, "hide"
    // once revealed.
    EXPECT_EQ(form.PasswordRevealToolTip().Key, QStringLiteral("EditServer_ShowPassword"));
    form.TogglePasswordRevealed();
    EXPECT_TRUE(form.IsPasswordRevealed());
    EXPECT_EQ(form.PasswordRevealToolTip().Key, QStringLiteral("EditServer_HidePassword"));
}

// A server made in the editor, written to servers.json, read back, opened again
// and saved unchanged writes the same bytes, for every protocol.
TEST(ServerEditorForm, SavedUnchangedAfterAStoredRoundTripWritesTheSameBytes)
{
    struct Case
    {
        const char* protocol;
        const char* transport;
        const char* security;
    };
    // Each row's choices are ones its protocol accepts, so nothing is corrected on the first save.
    // Not all of them are stored as given: wireguard writes an empty network and security, and
    // reopening must lead back to that.
    const QList<Case> cases{
        {"ss", "tcp", "none"},        {"ss", "ws", "tls"},         {"vmess", "ws", "tls"},      {"vmess", "grpc", "none"},
        {"vless", "xhttp", "tls"},    {"vless", "tcp", "reality"}, {"hysteria2", "tcp", "tls"}, {"trojan", "grpc", "tls"},
        {"anytls", "tcp", "reality"}, {"anytls", "tcp", "tls"},    {"socks", "tcp", "none"},    {"http", "tcp", "none"},
        {"wireguard", "tcp", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + "/" + c.transport + "/" + c.security);
        ServerEditorForm created;
        fillEverything(created);
        // Plain text with a line break is not JSON, so it is only trimmed, and its LF must survive
        // the file. The JSON path is covered by XhttpExtra in the vless and xhttp row: stored with
        // CR LF, shown with LF, then normalised again.
        created.Fields().Finalmask = QStringLiteral("plain text\nsecond line");
        created.SelectXhttpMode(QStringLiteral("stream-one"));
        created.SelectProtocol(QString::fromLatin1(c.protocol));
        created.SelectTransport(QString::fromLatin1(c.transport));
        created.SelectSecurity(QString::fromLatin1(c.security));
        const QByteArray first = StoredBytes(created.Save(nullptr));

        // Reading the bytes back gives a fresh entry, so the second form sees only what was
        // actually written.
        const auto read = ReadBack(first);
        ServerEditorForm reopened(read.get());
        EXPECT_EQ(reopened.Protocol(), QString::fromLatin1(c.protocol));
        reopened.Save(read);
        // Equal bytes mean that normalising is stable: a value that Save has already cleaned, such
        // as "ABCDEF", must not change when it is saved again.
        EXPECT_EQ(StoredBytes(read), first);
    }
}
