#pragma once

#include "models/ObservableObject.h"
#include "util/NullableString.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

template <class T>
struct JsonRecordTable;

// One proxy server: the connection fields that the link readers and the server editor
// fill in and the configuration builder turns into an outbound, plus runtime state
// that only the user interface uses. Entries are shared by reference (lists hold
// std::shared_ptr<ServerEntry>, no QObject parent) and found by Id.
//
// Every setter compares the new value with the current one (texts ordinally) and
// does nothing when they are equal; otherwise it announces "changing", assigns and
// announces "changed" for its own name. Protocol also announces "DisplayProtocol" and
// "IsChain", LatencyMs also "LatencyText" and "HasLatency". Texts are taken by value:
// a reader that hands over a text it has just made moves it in without a copy.
class ServerEntry : public ObservableObject
{
    Q_OBJECT
    // What the views bind: every member under its own name, each with its own
    // change signal (emitted by the base from the by-name announcement).
    Q_PROPERTY(QString SubscriptionId READ subscriptionIdText NOTIFY subscriptionIdChanged)
    Q_PROPERTY(QString Name READ nameText NOTIFY nameChanged)
    Q_PROPERTY(QString Host READ hostText NOTIFY hostChanged)
    Q_PROPERTY(int Port READ Port NOTIFY portChanged)
    Q_PROPERTY(QString Protocol READ protocolText NOTIFY protocolChanged)
    Q_PROPERTY(QString Encryption READ encryptionText NOTIFY encryptionChanged)
    Q_PROPERTY(bool IsFavorite READ IsFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(QString Username READ usernameText NOTIFY usernameChanged)
    Q_PROPERTY(QString Password READ passwordText NOTIFY passwordChanged)
    Q_PROPERTY(QString Uuid READ uuidText NOTIFY uuidChanged)
    Q_PROPERTY(QString Network READ networkText NOTIFY networkChanged)
    Q_PROPERTY(QString Path READ pathText NOTIFY pathChanged)
    Q_PROPERTY(QString WsHost READ wsHostText NOTIFY wsHostChanged)
    Q_PROPERTY(QString XhttpMode READ xhttpModeText NOTIFY xhttpModeChanged)
    Q_PROPERTY(QString XhttpExtra READ xhttpExtraText NOTIFY xhttpExtraChanged)
    Q_PROPERTY(int AlterId READ AlterId NOTIFY alterIdChanged)
    Q_PROPERTY(QString Security READ securityText NOTIFY securityChanged)
    Q_PROPERTY(QString Sni READ sniText NOTIFY sniChanged)
    Q_PROPERTY(QString Fingerprint READ fingerprintText NOTIFY fingerprintChanged)
    Q_PROPERTY(bool AllowInsecure READ AllowInsecure NOTIFY allowInsecureChanged)
    Q_PROPERTY(bool UseSystemCa READ UseSystemCa NOTIFY useSystemCaChanged)
    Q_PROPERTY(QString PinnedPeerCertSha256 READ pinnedPeerCertSha256Text NOTIFY pinnedPeerCertSha256Changed)
    Q_PROPERTY(QString EchConfigList READ echConfigListText NOTIFY echConfigListChanged)
    Q_PROPERTY(QString EchForceQuery READ echForceQueryText NOTIFY echForceQueryChanged)
    Q_PROPERTY(QString PublicKey READ publicKeyText NOTIFY publicKeyChanged)
    Q_PROPERTY(QString ShortId READ shortIdText NOTIFY shortIdChanged)
    Q_PROPERTY(QString SpiderX READ spiderXText NOTIFY spiderXChanged)
    Q_PROPERTY(QString Flow READ flowText NOTIFY flowChanged)
    Q_PROPERTY(QString VlessEncryption READ vlessEncryptionText NOTIFY vlessEncryptionChanged)
    Q_PROPERTY(QString Finalmask READ finalmaskText NOTIFY finalmaskChanged)
    Q_PROPERTY(QString ChainEntryServerId READ chainEntryServerIdText NOTIFY chainEntryServerIdChanged)
    Q_PROPERTY(QString ChainExitServerId READ chainExitServerIdText NOTIFY chainExitServerIdChanged)
    Q_PROPERTY(QString WgPrivateKey READ wgPrivateKeyText NOTIFY wgPrivateKeyChanged)
    Q_PROPERTY(QString WgPublicKey READ wgPublicKeyText NOTIFY wgPublicKeyChanged)
    Q_PROPERTY(QString WgPreSharedKey READ wgPreSharedKeyText NOTIFY wgPreSharedKeyChanged)
    Q_PROPERTY(QString WgLocalAddress READ wgLocalAddressText NOTIFY wgLocalAddressChanged)
    Q_PROPERTY(QString WgReserved READ wgReservedText NOTIFY wgReservedChanged)
    Q_PROPERTY(int WgMtu READ WgMtu NOTIFY wgMtuChanged)
    Q_PROPERTY(QString Id READ Id NOTIFY idChanged)
    Q_PROPERTY(bool IsActive READ IsActive NOTIFY isActiveChanged)
    Q_PROPERTY(QVariant LatencyMs READ latencyMsValue NOTIFY latencyMsChanged)
    Q_PROPERTY(bool IsTestingLatency READ IsTestingLatency NOTIFY isTestingLatencyChanged)
    Q_PROPERTY(QString DisplayProtocol READ DisplayProtocol NOTIFY displayProtocolChanged)
    Q_PROPERTY(bool IsChain READ IsChain NOTIFY isChainChanged)
    Q_PROPERTY(QString LatencyText READ LatencyText NOTIFY latencyTextChanged)
    Q_PROPERTY(bool HasLatency READ HasLatency NOTIFY hasLatencyChanged)

public:
    // Empty texts, Network "tcp", zero numbers, false flags and a fresh Id (assigned
    // without a notification).
    ServerEntry();
    ~ServerEntry() override;

    ServerEntry(const ServerEntry&) = delete;
    ServerEntry& operator=(const ServerEntry&) = delete;

    // Stored members, in the order of their keys in servers.json.
    const NullableString& SubscriptionId() const { return m_subscriptionId; }
    void SetSubscriptionId(NullableString value);
    const NullableString& Name() const { return m_name; }
    void SetName(NullableString value);
    const NullableString& Host() const { return m_host; }
    void SetHost(NullableString value);
    int Port() const { return m_port; }
    void SetPort(int value);
    const NullableString& Protocol() const { return m_protocol; }
    void SetProtocol(NullableString value);
    const NullableString& Encryption() const { return m_encryption; }
    void SetEncryption(NullableString value);
    bool IsFavorite() const { return m_isFavorite; }
    void SetIsFavorite(bool value);
    const NullableString& Username() const { return m_username; }
    void SetUsername(NullableString value);
    const NullableString& Password() const { return m_password; }
    void SetPassword(NullableString value);
    const NullableString& Uuid() const { return m_uuid; }
    void SetUuid(NullableString value);
    const NullableString& Network() const { return m_network; }
    void SetNetwork(NullableString value);
    const NullableString& Path() const { return m_path; }
    void SetPath(NullableString value);
    const NullableString& WsHost() const { return m_wsHost; }
    void SetWsHost(NullableString value);
    const NullableString& XhttpMode() const { return rare().xhttpMode; }
    void SetXhttpMode(NullableString value);
    const NullableString& XhttpExtra() const { return rare().xhttpExtra; }
    void SetXhttpExtra(NullableString value);
    int AlterId() const { return m_alterId; }
    void SetAlterId(int value);
    const NullableString& Security() const { return m_security; }
    void SetSecurity(NullableString value);
    const NullableString& Sni() const { return m_sni; }
    void SetSni(NullableString value);
    const NullableString& Fingerprint() const { return m_fingerprint; }
    void SetFingerprint(NullableString value);
    bool AllowInsecure() const { return m_allowInsecure; }
    void SetAllowInsecure(bool value);
    bool UseSystemCa() const { return m_useSystemCa; }
    void SetUseSystemCa(bool value);
    const NullableString& PinnedPeerCertSha256() const { return rare().pinnedPeerCertSha256; }
    void SetPinnedPeerCertSha256(NullableString value);
    const NullableString& EchConfigList() const { return rare().echConfigList; }
    void SetEchConfigList(NullableString value);
    const NullableString& EchForceQuery() const { return rare().echForceQuery; }
    void SetEchForceQuery(NullableString value);
    const NullableString& PublicKey() const { return m_publicKey; }
    void SetPublicKey(NullableString value);
    const NullableString& ShortId() const { return m_shortId; }
    void SetShortId(NullableString value);
    const NullableString& SpiderX() const { return m_spiderX; }
    void SetSpiderX(NullableString value);
    const NullableString& Flow() const { return m_flow; }
    void SetFlow(NullableString value);
    const NullableString& VlessEncryption() const { return rare().vlessEncryption; }
    void SetVlessEncryption(NullableString value);
    const NullableString& Finalmask() const { return m_finalmask; }
    void SetFinalmask(NullableString value);
    const NullableString& ChainEntryServerId() const { return rare().chainEntryServerId; }
    void SetChainEntryServerId(NullableString value);
    const NullableString& ChainExitServerId() const { return rare().chainExitServerId; }
    void SetChainExitServerId(NullableString value);
    const NullableString& WgPrivateKey() const { return rare().wgPrivateKey; }
    void SetWgPrivateKey(NullableString value);
    const NullableString& WgPublicKey() const { return rare().wgPublicKey; }
    void SetWgPublicKey(NullableString value);
    const NullableString& WgPreSharedKey() const { return rare().wgPreSharedKey; }
    void SetWgPreSharedKey(NullableString value);
    const NullableString& WgLocalAddress() const { return rare().wgLocalAddress; }
    void SetWgLocalAddress(NullableString value);
    const NullableString& WgReserved() const { return rare().wgReserved; }
    void SetWgReserved(NullableString value);
    int WgMtu() const { return rare().wgMtu; }
    void SetWgMtu(int value);
    // Never null or blank: such a value is replaced by a new 32-digit id first.
    const QString& Id() const { return m_id; }
    void SetId(NullableString value);

    // Runtime state, never stored.
    bool IsActive() const { return m_isActive; }
    void SetIsActive(bool value);
    // No value: not measured; 0 or more: milliseconds; negative: the test failed.
    std::optional<int> LatencyMs() const { return m_latencyMs; }
    void SetLatencyMs(std::optional<int> value);
    bool IsTestingLatency() const { return m_isTestingLatency; }
    void SetIsTestingLatency(bool value);

    // Computed on every read, never stored.
    QString DisplayProtocol() const { return GetDisplayProtocol(m_protocol); }
    // Protocol is "chain", ignoring ASCII case.
    bool IsChain() const;
    // Empty without a measurement, the timeout text for a failure, else the
    // milliseconds text.
    QString LatencyText() const;
    bool HasLatency() const { return m_latencyMs.has_value(); }

    // Display name of a protocol id ("vless" -> "VLESS"); ids outside the table come
    // back unchanged, null gives the empty text.
    static QString GetDisplayProtocol(const NullableString& protocol);

    // Equal texts of entries read together, held once: a list from one source
    // repeats most of them (its group id, protocol, transport, keys) in every
    // entry. Used by one thread at a time, and only until the reading is done.
    class TextPool;
    // For a reader, before anyone else sees the entry: each text of this entry
    // becomes the pool's equal text, which it joins when it is new (the name
    // and the Id, one of a kind by nature, are left as they are), and so do
    // the rare members as a whole. Nothing is announced; the values stay equal.
    void ShareTextsThrough(TextPool& pool);

    // Copies the connection settings of another entry through the setters, so only
    // what differs is announced. Keeps this entry's Id, SubscriptionId, IsFavorite and
    // runtime state.
    void CopyConfigFrom(const ServerEntry& source);

    // The members as views read them: a null text shows as the empty text, an
    // unmeasured latency as undefined.
    QString subscriptionIdText() const { return m_subscriptionId.value_or(QString()); }
    QString nameText() const { return m_name.value_or(QString()); }
    QString hostText() const { return m_host.value_or(QString()); }
    QString protocolText() const { return m_protocol.value_or(QString()); }
    QString encryptionText() const { return m_encryption.value_or(QString()); }
    QString usernameText() const { return m_username.value_or(QString()); }
    QString passwordText() const { return m_password.value_or(QString()); }
    QString uuidText() const { return m_uuid.value_or(QString()); }
    QString networkText() const { return m_network.value_or(QString()); }
    QString pathText() const { return m_path.value_or(QString()); }
    QString wsHostText() const { return m_wsHost.value_or(QString()); }
    QString xhttpModeText() const { return rare().xhttpMode.value_or(QString()); }
    QString xhttpExtraText() const { return rare().xhttpExtra.value_or(QString()); }
    QString securityText() const { return m_security.value_or(QString()); }
    QString sniText() const { return m_sni.value_or(QString()); }
    QString fingerprintText() const { return m_fingerprint.value_or(QString()); }
    QString pinnedPeerCertSha256Text() const { return rare().pinnedPeerCertSha256.value_or(QString()); }
    QString echConfigListText() const { return rare().echConfigList.value_or(QString()); }
    QString echForceQueryText() const { return rare().echForceQuery.value_or(QString()); }
    QString publicKeyText() const { return m_publicKey.value_or(QString()); }
    QString shortIdText() const { return m_shortId.value_or(QString()); }
    QString spiderXText() const { return m_spiderX.value_or(QString()); }
    QString flowText() const { return m_flow.value_or(QString()); }
    QString vlessEncryptionText() const { return rare().vlessEncryption.value_or(QString()); }
    QString finalmaskText() const { return m_finalmask.value_or(QString()); }
    QString chainEntryServerIdText() const { return rare().chainEntryServerId.value_or(QString()); }
    QString chainExitServerIdText() const { return rare().chainExitServerId.value_or(QString()); }
    QString wgPrivateKeyText() const { return rare().wgPrivateKey.value_or(QString()); }
    QString wgPublicKeyText() const { return rare().wgPublicKey.value_or(QString()); }
    QString wgPreSharedKeyText() const { return rare().wgPreSharedKey.value_or(QString()); }
    QString wgLocalAddressText() const { return rare().wgLocalAddress.value_or(QString()); }
    QString wgReservedText() const { return rare().wgReserved.value_or(QString()); }
    QVariant latencyMsValue() const { return m_latencyMs ? QVariant(*m_latencyMs) : QVariant(); }

signals:
    void subscriptionIdChanged();
    void nameChanged();
    void hostChanged();
    void portChanged();
    void protocolChanged();
    void encryptionChanged();
    void isFavoriteChanged();
    void usernameChanged();
    void passwordChanged();
    void uuidChanged();
    void networkChanged();
    void pathChanged();
    void wsHostChanged();
    void xhttpModeChanged();
    void xhttpExtraChanged();
    void alterIdChanged();
    void securityChanged();
    void sniChanged();
    void fingerprintChanged();
    void allowInsecureChanged();
    void useSystemCaChanged();
    void pinnedPeerCertSha256Changed();
    void echConfigListChanged();
    void echForceQueryChanged();
    void publicKeyChanged();
    void shortIdChanged();
    void spiderXChanged();
    void flowChanged();
    void vlessEncryptionChanged();
    void finalmaskChanged();
    void chainEntryServerIdChanged();
    void chainExitServerIdChanged();
    void wgPrivateKeyChanged();
    void wgPublicKeyChanged();
    void wgPreSharedKeyChanged();
    void wgLocalAddressChanged();
    void wgReservedChanged();
    void wgMtuChanged();
    void idChanged();
    void isActiveChanged();
    void latencyMsChanged();
    void isTestingLatencyChanged();
    void displayProtocolChanged();
    void isChainChanged();
    void latencyTextChanged();
    void hasLatencyChanged();

private:
    friend struct JsonRecordTable<ServerEntry>;
    // For the JSON reader: the Id stays empty until the reader has seen the text.
    struct DeferredId
    {};
    explicit ServerEntry(DeferredId);

    // Members that few servers use (transport and TLS extras, chain hops,
    // WireGuard). An entry keeps them apart, allocated only once one of them takes
    // a value other than its constructor's: a subscription brings thousands of
    // entries that never do, and each then stays a small allocation.
    struct RareMembers
    {
        NullableString xhttpMode{std::in_place};
        NullableString xhttpExtra{std::in_place};
        NullableString pinnedPeerCertSha256{std::in_place};
        NullableString echConfigList{std::in_place};
        NullableString echForceQuery{std::in_place};
        NullableString vlessEncryption{std::in_place};
        NullableString chainEntryServerId{std::in_place};
        NullableString chainExitServerId{std::in_place};
        NullableString wgPrivateKey{std::in_place};
        NullableString wgPublicKey{std::in_place};
        NullableString wgPreSharedKey{std::in_place};
        NullableString wgLocalAddress{std::in_place};
        NullableString wgReserved{std::in_place};
        int wgMtu = 0;

        bool operator==(const RareMembers&) const = default;
    };
    // The constructor's values, read while an entry has no rare members of its own.
    static const RareMembers s_defaultRareMembers;

    const RareMembers& rare() const { return m_rare ? *m_rare : s_defaultRareMembers; }
    template <class T>
    void SetRareProperty(T RareMembers::*member, T value, const QString& propertyName);
    template <class T>
    void Assign(T& field, T value, const QString& propertyName);

    NullableString m_subscriptionId = QString();
    NullableString m_name = QString();
    NullableString m_host = QString();
    NullableString m_protocol = QString();
    NullableString m_encryption = QString();
    NullableString m_username = QString();
    NullableString m_password = QString();
    NullableString m_uuid = QString();
    NullableString m_network = QStringLiteral("tcp");
    NullableString m_path = QString();
    NullableString m_wsHost = QString();
    NullableString m_security = QString();
    NullableString m_sni = QString();
    NullableString m_fingerprint = QString();
    NullableString m_publicKey = QString();
    NullableString m_shortId = QString();
    NullableString m_spiderX = QString();
    NullableString m_flow = QString();
    NullableString m_finalmask = QString();
    QString m_id;
    // Shared by entries with equal rare members (ShareTextsThrough); a setter
    // gives its entry a copy of its own first.
    std::shared_ptr<RareMembers> m_rare;
    std::optional<int> m_latencyMs;
    int m_port = 0;
    int m_alterId = 0;
    bool m_isFavorite = false;
    bool m_allowInsecure = false;
    bool m_useSystemCa = false;
    bool m_isActive = false;
    bool m_isTestingLatency = false;
};

class ServerEntry::TextPool
{
private:
    friend class ServerEntry;
    QSet<QString> m_texts;
    QMultiHash<size_t, std::shared_ptr<RareMembers>> m_rare;
};
