#pragma once

#include "models/ObservableObject.h"
#include "util/NullableString.h"

#include <QString>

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
// "IsChain", LatencyMs also "LatencyText" and "HasLatency".
class ServerEntry : public ObservableObject
{
    Q_OBJECT

public:
    // Empty texts, Network "tcp", zero numbers, false flags and a fresh Id (assigned
    // without a notification).
    ServerEntry();
    ~ServerEntry() override;

    ServerEntry(const ServerEntry&) = delete;
    ServerEntry& operator=(const ServerEntry&) = delete;

    // Stored members, in the order of their keys in servers.json.
    const NullableString& SubscriptionId() const { return m_subscriptionId; }
    void SetSubscriptionId(const NullableString& value);
    const NullableString& Name() const { return m_name; }
    void SetName(const NullableString& value);
    const NullableString& Host() const { return m_host; }
    void SetHost(const NullableString& value);
    int Port() const { return m_port; }
    void SetPort(int value);
    const NullableString& Protocol() const { return m_protocol; }
    void SetProtocol(const NullableString& value);
    const NullableString& Encryption() const { return m_encryption; }
    void SetEncryption(const NullableString& value);
    bool IsFavorite() const { return m_isFavorite; }
    void SetIsFavorite(bool value);
    const NullableString& Username() const { return m_username; }
    void SetUsername(const NullableString& value);
    const NullableString& Password() const { return m_password; }
    void SetPassword(const NullableString& value);
    const NullableString& Uuid() const { return m_uuid; }
    void SetUuid(const NullableString& value);
    const NullableString& Network() const { return m_network; }
    void SetNetwork(const NullableString& value);
    const NullableString& Path() const { return m_path; }
    void SetPath(const NullableString& value);
    const NullableString& WsHost() const { return m_wsHost; }
    void SetWsHost(const NullableString& value);
    const NullableString& XhttpMode() const { return m_xhttpMode; }
    void SetXhttpMode(const NullableString& value);
    const NullableString& XhttpExtra() const { return m_xhttpExtra; }
    void SetXhttpExtra(const NullableString& value);
    int AlterId() const { return m_alterId; }
    void SetAlterId(int value);
    const NullableString& Security() const { return m_security; }
    void SetSecurity(const NullableString& value);
    const NullableString& Sni() const { return m_sni; }
    void SetSni(const NullableString& value);
    const NullableString& Fingerprint() const { return m_fingerprint; }
    void SetFingerprint(const NullableString& value);
    bool AllowInsecure() const { return m_allowInsecure; }
    void SetAllowInsecure(bool value);
    bool UseSystemCa() const { return m_useSystemCa; }
    void SetUseSystemCa(bool value);
    const NullableString& PinnedPeerCertSha256() const { return m_pinnedPeerCertSha256; }
    void SetPinnedPeerCertSha256(const NullableString& value);
    const NullableString& EchConfigList() const { return m_echConfigList; }
    void SetEchConfigList(const NullableString& value);
    const NullableString& EchForceQuery() const { return m_echForceQuery; }
    void SetEchForceQuery(const NullableString& value);
    const NullableString& PublicKey() const { return m_publicKey; }
    void SetPublicKey(const NullableString& value);
    const NullableString& ShortId() const { return m_shortId; }
    void SetShortId(const NullableString& value);
    const NullableString& SpiderX() const { return m_spiderX; }
    void SetSpiderX(const NullableString& value);
    const NullableString& Flow() const { return m_flow; }
    void SetFlow(const NullableString& value);
    const NullableString& VlessEncryption() const { return m_vlessEncryption; }
    void SetVlessEncryption(const NullableString& value);
    const NullableString& Finalmask() const { return m_finalmask; }
    void SetFinalmask(const NullableString& value);
    const NullableString& ChainEntryServerId() const { return m_chainEntryServerId; }
    void SetChainEntryServerId(const NullableString& value);
    const NullableString& ChainExitServerId() const { return m_chainExitServerId; }
    void SetChainExitServerId(const NullableString& value);
    const NullableString& WgPrivateKey() const { return m_wgPrivateKey; }
    void SetWgPrivateKey(const NullableString& value);
    const NullableString& WgPublicKey() const { return m_wgPublicKey; }
    void SetWgPublicKey(const NullableString& value);
    const NullableString& WgPreSharedKey() const { return m_wgPreSharedKey; }
    void SetWgPreSharedKey(const NullableString& value);
    const NullableString& WgLocalAddress() const { return m_wgLocalAddress; }
    void SetWgLocalAddress(const NullableString& value);
    const NullableString& WgReserved() const { return m_wgReserved; }
    void SetWgReserved(const NullableString& value);
    int WgMtu() const { return m_wgMtu; }
    void SetWgMtu(int value);
    // Never null or blank: such a value is replaced by a new 32-digit id first.
    const QString& Id() const { return m_id; }
    void SetId(const NullableString& value);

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

    // Copies the connection settings of another entry through the setters, so only
    // what differs is announced. Keeps this entry's Id, SubscriptionId, IsFavorite and
    // runtime state.
    void CopyConfigFrom(const ServerEntry& source);

private:
    friend struct JsonRecordTable<ServerEntry>;
    // For the JSON reader: the Id stays empty until the reader has seen the text.
    struct DeferredId
    {
    };
    explicit ServerEntry(DeferredId);

    NullableString m_subscriptionId = QString();
    NullableString m_name = QString();
    NullableString m_host = QString();
    int m_port = 0;
    NullableString m_protocol = QString();
    NullableString m_encryption = QString();
    bool m_isFavorite = false;
    NullableString m_username = QString();
    NullableString m_password = QString();
    NullableString m_uuid = QString();
    NullableString m_network = QStringLiteral("tcp");
    NullableString m_path = QString();
    NullableString m_wsHost = QString();
    NullableString m_xhttpMode = QString();
    NullableString m_xhttpExtra = QString();
    int m_alterId = 0;
    NullableString m_security = QString();
    NullableString m_sni = QString();
    NullableString m_fingerprint = QString();
    bool m_allowInsecure = false;
    bool m_useSystemCa = false;
    NullableString m_pinnedPeerCertSha256 = QString();
    NullableString m_echConfigList = QString();
    NullableString m_echForceQuery = QString();
    NullableString m_publicKey = QString();
    NullableString m_shortId = QString();
    NullableString m_spiderX = QString();
    NullableString m_flow = QString();
    NullableString m_vlessEncryption = QString();
    NullableString m_finalmask = QString();
    NullableString m_chainEntryServerId = QString();
    NullableString m_chainExitServerId = QString();
    NullableString m_wgPrivateKey = QString();
    NullableString m_wgPublicKey = QString();
    NullableString m_wgPreSharedKey = QString();
    NullableString m_wgLocalAddress = QString();
    NullableString m_wgReserved = QString();
    int m_wgMtu = 0;
    QString m_id;
    bool m_isActive = false;
    std::optional<int> m_latencyMs;
    bool m_isTestingLatency = false;
};
