/*
 * Holds the state of the server editor and writes it back to a ServerEntry. The constructor fills
 * fields and choices from an entry or from defaults, and the Select methods change a choice and
 * recompute the visibility where it depends on that choice. Visibility only hides controls, so
 * hidden fields keep their text while the user switches protocols. SaveInto therefore copies the
 * controls first and then blanks what the chosen protocol, transport and security do not use.
 * Choices are optional, and one without a value reads as its default through its getter.
 */
#include "viewmodels/forms/ServerEditorForm.h"

#include "links/FinalmaskJson.h"
#include "links/XhttpSettings.h"
#include "models/ServerEntry.h"
#include "util/TextRules.h"
#include "viewmodels/forms/NumberBoxInput.h"

namespace {

const QString Ss = QStringLiteral("ss");
const QString Vmess = QStringLiteral("vmess");
const QString Vless = QStringLiteral("vless");
const QString Hysteria2 = QStringLiteral("hysteria2");
const QString Trojan = QStringLiteral("trojan");
const QString AnyTls = QStringLiteral("anytls");
const QString Socks = QStringLiteral("socks");
const QString Http = QStringLiteral("http");
const QString WireGuard = QStringLiteral("wireguard");
const QString Tcp = QStringLiteral("tcp");
const QString None = QStringLiteral("none");
const QString Tls = QStringLiteral("tls");
const QString Reality = QStringLiteral("reality");

constexpr double PortMin = 1;
constexpr double PortMax = 65535;
constexpr double FieldMax = 65535;
constexpr int DefaultPort = 443;
constexpr int DefaultWgMtu = 1420;

const QStringList& DefaultSecurities()
{
    static const QStringList list{None, Tls, Reality};
    return list;
}

QString textOf(const NullableString& value)
{
    return value.value_or(QString());
}

// A stored choice trimmed and lower-cased when it is one of the items, else the fallback.
QString choiceOf(const NullableString& stored, const QStringList& items, const QString& fallback)
{
    // A stored " WS " becomes "ws" and is found; a value that is not among the items gives the
    // fallback, which a save then stores.
    const QString value = TextRules::ToLowerAscii(TextRules::Trim(textOf(stored)));
    return items.contains(value) ? value : fallback;
}

bool isOneOf(const QString& value, std::initializer_list<const QString*> items)
{
    for (const QString* item : items) {
        if (value == *item)
            return true;
    }
    return false;
}

QString trimmed(const QString& text)
{
    return TextRules::Trim(text);
}

// The offered code equal to `code` ignoring case, as the choice's tags are matched.
std::optional<QString> offeredProtocol(const QString& code)
{
    // Returns the code as the list spells it, not as the caller did: "VLESS" gives "vless", which
    // the case-sensitive comparisons elsewhere rely on.
    for (const QString& c : ServerEditorForm::ProtocolCodes()) {
        if (TextRules::EqualsIgnoreCase(c, code))
            return c;
    }
    return std::nullopt;
}

} // namespace

const QStringList& ServerEditorForm::ProtocolCodes()
{
    static const QStringList codes{Ss, Vmess, Vless, Hysteria2, Trojan, AnyTls, Socks, Http, WireGuard};
    return codes;
}

const QStringList& ServerEditorForm::DefaultCiphers()
{
    static const QStringList ciphers{
        QStringLiteral("aes-128-gcm"),
        QStringLiteral("aes-256-gcm"),
        QStringLiteral("chacha20-ietf-poly1305"),
        QStringLiteral("2022-blake3-aes-128-gcm"),
        QStringLiteral("2022-blake3-aes-256-gcm"),
        QStringLiteral("2022-blake3-chacha20-poly1305"),
    };
    return ciphers;
}

const QStringList& ServerEditorForm::Transports()
{
    static const QStringList transports{Tcp, QStringLiteral("ws"), QStringLiteral("grpc"), QStringLiteral("xhttp")};
    return transports;
}

QStringList ServerEditorForm::XhttpModeChoices()
{
    QStringList choices{QString()};
    choices += XhttpSettings::Modes();
    return choices;
}

// The cipher and security lists are the form's own copies, since loading may extend the one and
// anytls shortens the other.
ServerEditorForm::ServerEditorForm(const ServerEntry* server)
    : m_editing(server != nullptr)
    , m_ciphers(DefaultCiphers())
    , m_securities(DefaultSecurities())
{
    ServerEditorFields& f = m_fields;
    if (!server) {
        f.Port = DefaultPort;
        f.AlterId = 0;
        f.WgMtu = DefaultWgMtu;
        m_protocol = Ss;
        m_cipher = DefaultCiphers().first();
        m_transport = Tcp;
        m_xhttpMode = QString();
        m_security = None;
    } else {
        f.Name = textOf(server->Name());
        f.Host = textOf(server->Host());
        f.Port = server->Port();
        // A protocol that is not offered leaves no choice: ProtocolIndex gives -1, while
        // Protocol() reads as ss, which is also what a save writes.
        m_protocol = offeredProtocol(textOf(server->Protocol()));
        const QString encryption = textOf(server->Encryption());
        // A value outside the default list is appended so that it stays selectable and survives as
        // the selection; an empty one leaves m_cipher without a value.
        if (!encryption.isEmpty()) {
            if (!m_ciphers.contains(encryption))
                m_ciphers.append(encryption);
            m_cipher = encryption;
        }
        f.Username = textOf(server->Username());
        f.Password = textOf(server->Password());
        f.Uuid = textOf(server->Uuid());
        f.AlterId = server->AlterId();
        m_transport = choiceOf(server->Network(), Transports(), Tcp);
        f.Path = textOf(server->Path());
        f.WsHost = textOf(server->WsHost());
        m_xhttpMode = XhttpSettings::NormalizeMode(server->XhttpMode());
        f.XhttpExtra = JsonBoxText(textOf(server->XhttpExtra()));
        m_security = choiceOf(server->Security(), DefaultSecurities(), None);
        f.Sni = textOf(server->Sni());
        f.Fingerprint = textOf(server->Fingerprint());
        f.AllowInsecure = server->AllowInsecure();
        f.UseSystemCa = server->UseSystemCa();
        f.PinnedPeerCertSha256 = textOf(server->PinnedPeerCertSha256());
        f.EchConfigList = textOf(server->EchConfigList());
        f.PublicKey = textOf(server->PublicKey());
        f.ShortId = textOf(server->ShortId());
        f.SpiderX = textOf(server->SpiderX());
        f.Flow = textOf(server->Flow());
        f.VlessEncryption = textOf(server->VlessEncryption());
        f.WgPrivateKey = textOf(server->WgPrivateKey());
        f.WgPublicKey = textOf(server->WgPublicKey());
        f.WgPreSharedKey = textOf(server->WgPreSharedKey());
        f.WgLocalAddress = textOf(server->WgLocalAddress());
        // A stored MTU below 1, such as the 0 that SaveInto writes for other protocols, shows the
        // default 1420.
        f.WgMtu = server->WgMtu() >= 1 ? server->WgMtu() : DefaultWgMtu;
        f.WgReserved = textOf(server->WgReserved());
        f.Finalmask = JsonBoxText(textOf(server->Finalmask()));
    }
    // The trojan and hysteria2 rule applies only when the user changes the
    // protocol, so loading goes straight to the choices and visibility.
    SyncSecurityChoices(Protocol());
    UpdateVisibility();
}

FormText ServerEditorForm::Title() const
{
    return FormText{m_editing ? QStringLiteral("EditServer_EditTitle") : QStringLiteral("EditServer_AddTitle"), {}};
}

// Depends on its three arguments alone. The capable flags come first because a hidden choice keeps
// its value: wireguard with reality left over from vless must still show no TLS or reality field.
ServerEditorVisibility ServerEditorForm::ComputeVisibility(const QString& protocol, const QString& transport, const QString& security)
{
    const bool securityCapable = !isOneOf(protocol, {&Hysteria2, &Socks, &Http, &WireGuard});
    const bool transportCapable = securityCapable && protocol != AnyTls;
    const bool ws = transportCapable && transport == QLatin1String("ws");
    const bool xhttp = transportCapable && transport == QLatin1String("xhttp");
    const bool grpc = transportCapable && transport == QLatin1String("grpc");
    const bool tlsLike = securityCapable && (security == Tls || security == Reality);
    const bool reality = securityCapable && security == Reality;
    const bool hysteria2 = protocol == Hysteria2;

    ServerEditorVisibility v;
    v.Transport = transportCapable;
    v.Security = securityCapable;
    v.Cipher = protocol == Ss;
    v.Username = isOneOf(protocol, {&Socks, &Http});
    v.Password = isOneOf(protocol, {&Ss, &Hysteria2, &Trojan, &AnyTls, &Socks, &Http});
    v.Uuid = isOneOf(protocol, {&Vmess, &Vless});
    v.AlterId = protocol == Vmess;
    v.Path = ws || xhttp || grpc;
    v.WsHost = ws || xhttp;
    v.XhttpMode = xhttp;
    v.XhttpExtra = xhttp;
    // hysteria2 has no security choice, yet it shows the server name and certificate fields,
    // because SaveInto fixes its security to tls.
    v.Sni = tlsLike || hysteria2;
    v.Fingerprint = tlsLike;
    v.AllowInsecure = tlsLike || hysteria2;
    v.PinnedCertificate = (tlsLike && !reality) || hysteria2;
    v.UseSystemCa = v.PinnedCertificate;
    v.EchConfigList = protocol == Vless && security == Tls;
    v.PublicKey = reality;
    v.ShortId = reality;
    v.SpiderX = reality;
    v.Flow = protocol == Vless;
    v.VlessEncryption = protocol == Vless;
    v.WireGuard = protocol == WireGuard;
    return v;
}

void ServerEditorForm::SetPortText(QStringView text)
{
    // The current value goes in as the previous one, so text that is no number leaves the field
    // alone, while 70000 becomes 65535.
    m_fields.Port = NumberBoxInput::Commit(text, m_fields.Port, PortMin, PortMax);
}

void ServerEditorForm::SetAlterIdText(QStringView text)
{
    m_fields.AlterId = NumberBoxInput::Commit(text, m_fields.AlterId, 0, FieldMax);
}

void ServerEditorForm::SetWgMtuText(QStringView text)
{
    m_fields.WgMtu = NumberBoxInput::Commit(text, m_fields.WgMtu, 0, FieldMax);
}

QString ServerEditorForm::Protocol() const
{
    return m_protocol.value_or(Ss);
}

int ServerEditorForm::ProtocolIndex() const
{
    return m_protocol ? int(ProtocolCodes().indexOf(*m_protocol)) : -1;
}

// A code that is not offered changes nothing. The steps build on each other: the default security
// is set first, the list is then fitted to the protocol, and the visibility is computed last from
// the result.
void ServerEditorForm::SelectProtocol(const QString& code)
{
    const std::optional<QString> offered = offeredProtocol(code);
    if (!offered)
        return;
    m_protocol = offered;
    const QString protocol = *offered;
    // Lifts a missing or none security to tls but leaves reality alone. It happens only at this
    // moment, so none can be picked again for trojan afterwards.
    if ((protocol == Trojan || protocol == Hysteria2) && (!m_security || *m_security == None))
        m_security = Tls;
    SyncSecurityChoices(protocol);
    UpdateVisibility();
}

// Needs no UpdateVisibility, since ComputeVisibility does not look at the cipher.
void ServerEditorForm::SelectCipher(const QString& cipher)
{
    if (m_ciphers.contains(cipher))
        m_cipher = cipher;
}

QString ServerEditorForm::Transport() const
{
    return m_transport.value_or(Tcp);
}

void ServerEditorForm::SelectTransport(const QString& transport)
{
    if (!Transports().contains(transport))
        return;
    m_transport = transport;
    UpdateVisibility();
}

QString ServerEditorForm::XhttpMode() const
{
    return m_xhttpMode.value_or(QString());
}

void ServerEditorForm::SelectXhttpMode(const QString& mode)
{
    if (XhttpModeChoices().contains(mode))
        m_xhttpMode = mode;
}

QString ServerEditorForm::Security() const
{
    return m_security.value_or(None);
}

void ServerEditorForm::SelectSecurity(const QString& security)
{
    // Tested against the current list, so none is refused while anytls is chosen.
    if (!m_securities.contains(security))
        return;
    m_security = security;
    UpdateVisibility();
}

void ServerEditorForm::UpdateVisibility()
{
    m_visibility = ComputeVisibility(Protocol(), Transport(), Security());
}

// Keeps none at the front of m_securities except for anytls, where it is taken out. The look at
// the first item makes repeated calls change nothing more: none is not added twice, and tls is not
// removed in its place.
void ServerEditorForm::SyncSecurityChoices(const QString& protocol)
{
    const bool firstIsNone = !m_securities.isEmpty() && m_securities.first() == None;
    if (protocol != AnyTls) {
        if (!firstIsNone)
            m_securities.prepend(None);
        return;
    }
    // The choice moves off none before the list loses it, so that the selected value stays one of
    // the items.
    if (!m_security || (*m_security != Tls && *m_security != Reality))
        m_security = Tls;
    if (firstIsNone)
        m_securities.removeFirst();
}

FormText ServerEditorForm::PasswordRevealToolTip() const
{
    return FormText{m_passwordRevealed ? QStringLiteral("EditServer_HidePassword") : QStringLiteral("EditServer_ShowPassword"), {}};
}

QString ServerEditorForm::JsonBoxText(const QString& stored)
{
    QString text = stored;
    // The pair goes first; in the other order one CRLF would become two line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString ServerEditorForm::NormalizePinnedCertificate(const QString& text)
{
    // For example " AB:CD EF " becomes "ABCDEF"; the letter case is kept.
    QString value = TextRules::Trim(text);
    value.remove(QLatin1Char(':'));
    value.remove(QLatin1Char(' '));
    return value;
}

// Works in two passes: the controls are written first, then whatever the protocol, network and
// security do not use is blanked. The later tests read network and security back from the entry
// rather than from the controls, because the protocol branches may have replaced them. Moving
// those tests before the branches would judge by leftover choices.
void ServerEditorForm::SaveInto(ServerEntry& entry) const
{
    const ServerEditorFields& f = m_fields;

    // Every field from its control, in the order of the controls.
    entry.SetName(trimmed(f.Name));
    entry.SetHost(trimmed(f.Host));
    // An emptied field is stored as 0, the default ToInt uses for no value.
    entry.SetPort(NumberBoxInput::ToInt(f.Port));
    entry.SetProtocol(Protocol());
    entry.SetEncryption(m_cipher.value_or(QString()));
    entry.SetUsername(trimmed(f.Username));
    entry.SetPassword(trimmed(f.Password));
    entry.SetUuid(trimmed(f.Uuid));
    entry.SetAlterId(NumberBoxInput::ToInt(f.AlterId));
    entry.SetNetwork(Transport());
    entry.SetPath(trimmed(f.Path));
    entry.SetWsHost(trimmed(f.WsHost));
    entry.SetXhttpMode(XhttpMode());
    entry.SetXhttpExtra(FinalmaskJson::NormalizeForStorage(f.XhttpExtra));
    entry.SetSecurity(Security());
    entry.SetSni(trimmed(f.Sni));
    entry.SetFingerprint(trimmed(f.Fingerprint));
    entry.SetAllowInsecure(f.AllowInsecure);
    entry.SetUseSystemCa(f.UseSystemCa);
    entry.SetPinnedPeerCertSha256(NormalizePinnedCertificate(f.PinnedPeerCertSha256));
    entry.SetEchConfigList(trimmed(f.EchConfigList));
    entry.SetPublicKey(trimmed(f.PublicKey));
    entry.SetShortId(trimmed(f.ShortId));
    entry.SetSpiderX(trimmed(f.SpiderX));
    entry.SetFlow(trimmed(f.Flow));
    entry.SetVlessEncryption(trimmed(f.VlessEncryption));
    entry.SetFinalmask(FinalmaskJson::NormalizeForStorage(f.Finalmask));
    entry.SetWgPrivateKey(trimmed(f.WgPrivateKey));
    entry.SetWgPublicKey(trimmed(f.WgPublicKey));
    entry.SetWgPreSharedKey(trimmed(f.WgPreSharedKey));
    entry.SetWgLocalAddress(trimmed(f.WgLocalAddress));
    entry.SetWgReserved(trimmed(f.WgReserved));
    entry.SetWgMtu(NumberBoxInput::ToInt(f.WgMtu));

    const QString protocol = textOf(entry.Protocol());
    const QString empty;

    // Shared by wireguard, socks and http. UseSystemCa is not reset here, because the certificate
    // step further down does that for these protocols.
    const auto clearCommon = [&entry, &empty] {
        entry.SetUuid(empty);
        entry.SetPath(empty);
        entry.SetWsHost(empty);
        entry.SetXhttpMode(empty);
        entry.SetXhttpExtra(empty);
        entry.SetSni(empty);
        entry.SetFingerprint(empty);
        entry.SetPinnedPeerCertSha256(empty);
        entry.SetEchConfigList(empty);
        entry.SetEchForceQuery(empty);
        entry.SetPublicKey(empty);
        entry.SetShortId(empty);
        entry.SetSpiderX(empty);
        entry.SetFlow(empty);
        entry.SetVlessEncryption(empty);
        entry.SetFinalmask(empty);
        entry.SetAlterId(0);
        entry.SetAllowInsecure(false);
    };

    // Per protocol.
    if (protocol == Hysteria2) {
        // The security control is hidden for hysteria2, so whatever choice it still holds gives
        // way to tls.
        entry.SetSecurity(Tls);
    } else if (protocol == AnyTls) {
        // The transport control is hidden for anytls, so a transport left from an earlier protocol
        // is overwritten; with xhttp gone, the step below also drops its mode and extra.
        entry.SetNetwork(Tcp);
        if (textOf(entry.Security()) != Reality)
            entry.SetSecurity(Tls);
        entry.SetUsername(empty);
        entry.SetUuid(empty);
        entry.SetPath(empty);
        entry.SetWsHost(empty);
        entry.SetFlow(empty);
        entry.SetVlessEncryption(empty);
        entry.SetAlterId(0);
    } else if (protocol == WireGuard) {
        entry.SetNetwork(empty);
        entry.SetSecurity(empty);
        entry.SetEncryption(QStringLiteral("WireGuard"));
        entry.SetUsername(empty);
        entry.SetPassword(empty);
        clearCommon();
    } else if (protocol == Socks || protocol == Http) {
        // Username and password are left alone here, since socks and http show both.
        entry.SetNetwork(Tcp);
        entry.SetSecurity(None);
        entry.SetEncryption(empty);
        clearCommon();
    } else {
        entry.SetUsername(empty);
    }

    // A new form holds the MTU 1420 whatever the protocol, so without this step an ss entry would
    // be stored with it.
    if (protocol != WireGuard) {
        entry.SetWgPrivateKey(empty);
        entry.SetWgPublicKey(empty);
        entry.SetWgPreSharedKey(empty);
        entry.SetWgLocalAddress(empty);
        entry.SetWgReserved(empty);
        entry.SetWgMtu(0);
    }

    if (!TextRules::EqualsIgnoreCase(textOf(entry.Network()), u"xhttp")) {
        entry.SetXhttpMode(empty);
        entry.SetXhttpExtra(empty);
    }

    // Read after the protocol branches, so for hysteria2 it is tls whatever the control held.
    const QString security = textOf(entry.Security());
    const bool keepsEch = TextRules::EqualsIgnoreCase(protocol, Vless) && TextRules::EqualsIgnoreCase(security, Tls)
        && !TextRules::IsNullOrWhiteSpace(entry.EchConfigList());
    // EchForceQuery has no control of its own; it goes whenever the list goes, including when the
    // user blanks the list.
    if (!keepsEch) {
        entry.SetEchConfigList(empty);
        entry.SetEchForceQuery(empty);
    }

    // hysteria2 is tested apart because tlsFamily also decides about the reality fields, which it
    // does not keep. A vless entry with reality loses the pin and keeps the public key; with tls
    // it is the reverse.
    const bool tlsFamily = isOneOf(protocol, {&Vmess, &Vless, &Trojan, &AnyTls});
    if (protocol != Hysteria2 && !(tlsFamily && TextRules::EqualsIgnoreCase(security, Tls))) {
        entry.SetPinnedPeerCertSha256(empty);
        entry.SetUseSystemCa(false);
    }

    if (!(tlsFamily && TextRules::EqualsIgnoreCase(security, Reality))) {
        entry.SetPublicKey(empty);
        entry.SetShortId(empty);
        entry.SetSpiderX(empty);
    }

    // For these protocols Encryption is a label of the security, not a cipher.
    if (!isOneOf(protocol, {&Ss, &Socks, &Http, &WireGuard})) {
        // Replaces the cipher copied from m_cipher above. A new form starts with aes-128-gcm
        // selected, so without this step a vless entry would carry that cipher.
        if (security == Reality)
            entry.SetEncryption(QStringLiteral("Reality"));
        else if (security == Tls)
            entry.SetEncryption(QStringLiteral("TLS"));
        else
            entry.SetEncryption(QStringLiteral("None"));
    }
}

// A given entry is changed in place and returned, so its other holders see the new values too;
// null gives a new entry. The move leaves `edited` empty, so the rest works through `entry`.
std::shared_ptr<ServerEntry> ServerEditorForm::Save(std::shared_ptr<ServerEntry> edited) const
{
    std::shared_ptr<ServerEntry> entry = edited ? std::move(edited) : std::make_shared<ServerEntry>();
    SaveInto(*entry);
    return entry;
}
