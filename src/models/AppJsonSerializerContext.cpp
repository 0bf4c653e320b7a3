/*
 * Binds the stored records to their JSON keys and supplies the options and error texts that the
 * Read and Write templates use. Reading and writing share one table per record, so a row added
 * here takes effect in both directions. Settings and routing rules are bound to their fields
 * directly, while subscriptions and servers go through getters and setters. Server entries also
 * need a step before and after their members are read: CreateForReading makes a silent entry
 * without an id, and FinishReading completes it.
 */
#include "models/AppJsonSerializerContext.h"

#include "util/Guid.h"

#include <QLatin1StringView>

// Member tables, fixed at build time. A row's position is the key's position in the
// written file, so the order here is part of the stored format.

namespace {

using L1 = QLatin1StringView;

// Shortens the rows below. Members are passed as template arguments, so a row that names a removed
// member fails to compile, while nothing checks the key text beside it.
template <class T>
using M = JsonMember<T>;

} // namespace

// The key text is separate from the member's name: renaming the member alone leaves existing files
// readable. Changing the text turns the old key into an unknown one, which a read skips, so the
// setting silently falls back to its constructor's value.
std::span<const JsonMember<AppSettings>> JsonRecordTable<AppSettings>::Members()
{
    // Has to be static because the returned span only points at the rows. They are built once, on
    // the first call, and shared by all later ones.
    static const M<AppSettings> rows[] = {
        M<AppSettings>::Field<&AppSettings::SkipInitialImport>(L1("SkipInitialImport")),
        M<AppSettings>::Field<&AppSettings::LocalMixedPort>(L1("LocalMixedPort")),
        M<AppSettings>::Field<&AppSettings::AllowLanConnections>(L1("AllowLanConnections")),
        M<AppSettings>::Field<&AppSettings::RoutingMode>(L1("RoutingMode")),
        M<AppSettings>::Field<&AppSettings::RoutingRegion>(L1("RoutingRegion")),
        M<AppSettings>::Field<&AppSettings::IsTunMode>(L1("IsTunMode")),
        M<AppSettings>::Field<&AppSettings::LastTunServerHost>(L1("LastTunServerHost")),
        M<AppSettings>::Field<&AppSettings::TunMtu>(L1("TunMtu")),
        M<AppSettings>::Field<&AppSettings::TunOutboundInterface>(L1("TunOutboundInterface")),
        M<AppSettings>::Field<&AppSettings::TunIpv6Enabled>(L1("TunIpv6Enabled")),
        M<AppSettings>::Field<&AppSettings::TunLeakGuardEnabled>(L1("TunLeakGuardEnabled")),
        M<AppSettings>::Field<&AppSettings::IsStartupEnabled>(L1("IsStartupEnabled")),
        M<AppSettings>::Field<&AppSettings::IsAutoConnect>(L1("IsAutoConnect")),
        M<AppSettings>::Field<&AppSettings::IsAutoConnectOnOpen>(L1("IsAutoConnectOnOpen")),
        M<AppSettings>::Field<&AppSettings::IsSystemProxyEnabled>(L1("IsSystemProxyEnabled")),
        M<AppSettings>::Field<&AppSettings::LastAutoConnectServerId>(L1("LastAutoConnectServerId")),
        M<AppSettings>::Field<&AppSettings::LastAutoConnectServerName>(L1("LastAutoConnectServerName")),
        M<AppSettings>::Field<&AppSettings::LastSelectedServerId>(L1("LastSelectedServerId")),
        M<AppSettings>::Field<&AppSettings::LogMaskAddress>(L1("LogMaskAddress")),
        M<AppSettings>::Field<&AppSettings::VerboseXrayLog>(L1("VerboseXrayLog")),
        M<AppSettings>::Field<&AppSettings::XrayLogLevel>(L1("XrayLogLevel")),
        M<AppSettings>::Field<&AppSettings::DnsLog>(L1("DnsLog")),
        M<AppSettings>::Field<&AppSettings::Language>(L1("Language")),
        M<AppSettings>::Field<&AppSettings::ThemeSetting>(L1("ThemeSetting")),
        M<AppSettings>::Field<&AppSettings::BackdropSetting>(L1("BackdropSetting")),
        M<AppSettings>::Field<&AppSettings::ColorSs>(L1("ColorSs")),
        M<AppSettings>::Field<&AppSettings::ColorVless>(L1("ColorVless")),
        M<AppSettings>::Field<&AppSettings::ColorVmess>(L1("ColorVmess")),
        M<AppSettings>::Field<&AppSettings::ColorHysteria2>(L1("ColorHysteria2")),
        M<AppSettings>::Field<&AppSettings::ColorFallback>(L1("ColorFallback")),
        M<AppSettings>::Field<&AppSettings::ShowLatencyInDetails>(L1("ShowLatencyInDetails")),
        M<AppSettings>::Field<&AppSettings::ShowAiUnlockInDetails>(L1("ShowAiUnlockInDetails")),
        M<AppSettings>::Field<&AppSettings::ShowGroupInDetails>(L1("ShowGroupInDetails")),
        M<AppSettings>::Field<&AppSettings::OpenServerFilterPanelOnStartup>(L1("OpenServerFilterPanelOnStartup")),
        M<AppSettings>::Field<&AppSettings::HotkeyToggleCombo>(L1("HotkeyToggleCombo")),
        M<AppSettings>::Field<&AppSettings::HotkeyRestoreCombo>(L1("HotkeyRestoreCombo")),
        M<AppSettings>::Field<&AppSettings::HotkeyRoutingCombo>(L1("HotkeyRoutingCombo")),
        M<AppSettings>::Field<&AppSettings::DirectDnsServer>(L1("DirectDnsServer")),
        M<AppSettings>::Field<&AppSettings::ProxyDnsServer>(L1("ProxyDnsServer")),
        M<AppSettings>::Field<&AppSettings::DnsQueryStrategy>(L1("DnsQueryStrategy")),
        M<AppSettings>::Field<&AppSettings::DnsCacheEnabled>(L1("DnsCacheEnabled")),
        M<AppSettings>::Field<&AppSettings::FakeDnsEnabled>(L1("FakeDnsEnabled")),
        M<AppSettings>::Field<&AppSettings::CustomRules>(L1("CustomRules")),
        M<AppSettings>::Field<&AppSettings::AdvancedRouting>(L1("AdvancedRouting")),
        M<AppSettings>::Field<&AppSettings::UseTunConfigProfile>(L1("UseTunConfigProfile")),
        M<AppSettings>::Field<&AppSettings::UseProxyConfigProfile>(L1("UseProxyConfigProfile")),
        M<AppSettings>::Field<&AppSettings::Subscriptions>(L1("Subscriptions")),
    };
    // The span takes its length from the array type, so a new row needs no count to be updated.
    return rows;
}

// The keys "domain", "ip" and "process" are lower case while their neighbours are not. Keys are
// matched case-sensitively, so evening out the spelling would make stored rules lose these values
// on the next read.
std::span<const JsonMember<CustomRoutingRule>> JsonRecordTable<CustomRoutingRule>::Members()
{
    using R = CustomRoutingRule;
    // Values are handed over as they are met, so for a text holding both "Match" and the newer
    // keys, their order in that text decides which is applied last, not the order of these rows.
    static const M<R> rows[] = {
        M<R>::Field<&R::Type>(L1("Type")),
        M<R>::Field<&R::Domain>(L1("domain")),
        M<R>::Field<&R::Ip>(L1("ip")),
        M<R>::Field<&R::Process>(L1("process")),
        M<R>::Field<&R::OutboundTag>(L1("OutboundTag")),
        M<R>::Field<&R::IsEnabled>(L1("IsEnabled")),
        // The older single-text form of the values: applied when met, never written.
        M<R>::ReadOnly<NullableString, &R::SetLegacyMatch>(L1("Match")),
    };
    return rows;
}

// Each row pairs a getter for writing with a setter for reading, so whatever a setter does to its
// value also applies to values from a file.
std::span<const JsonMember<SubscriptionEntry>> JsonRecordTable<SubscriptionEntry>::Members()
{
    using R = SubscriptionEntry;
    static const M<R> rows[] = {
        M<R>::Property<&R::Id, &R::SetId>(L1("Id")),
        M<R>::Property<&R::Name, &R::SetName>(L1("Name")),
        M<R>::Property<&R::Url, &R::SetUrl>(L1("Url")),
        M<R>::Property<&R::LastUpdated, &R::SetLastUpdated>(L1("LastUpdated")),
        M<R>::Property<&R::LastError, &R::SetLastError>(L1("LastError")),
        M<R>::Property<&R::AutoRefreshIntervalMinutes, &R::SetAutoRefreshIntervalMinutes>(L1("AutoRefreshIntervalMinutes")),
        M<R>::Property<&R::LastRefreshAttempt, &R::SetLastRefreshAttempt>(L1("LastRefreshAttempt")),
        M<R>::Property<&R::Upload, &R::SetUpload>(L1("Upload")),
        M<R>::Property<&R::Download, &R::SetDownload>(L1("Download")),
        M<R>::Property<&R::Total, &R::SetTotal>(L1("Total")),
        M<R>::Property<&R::Expire, &R::SetExpire>(L1("Expire")),
    };
    return rows;
}

// Reading calls the setters here, which is why CreateForReading blocks signals first. "Id" is the
// last row and so the last key written, but a read accepts it at any position: whether an id is
// lacking is settled in FinishReading, after all members.
std::span<const JsonMember<ServerEntry>> JsonRecordTable<ServerEntry>::Members()
{
    using R = ServerEntry;
    static const M<R> rows[] = {
        M<R>::Property<&R::SubscriptionId, &R::SetSubscriptionId>(L1("SubscriptionId")),
        M<R>::Property<&R::Name, &R::SetName>(L1("Name")),
        M<R>::Property<&R::Host, &R::SetHost>(L1("Host")),
        M<R>::Property<&R::Port, &R::SetPort>(L1("Port")),
        M<R>::Property<&R::Protocol, &R::SetProtocol>(L1("Protocol")),
        M<R>::Property<&R::Encryption, &R::SetEncryption>(L1("Encryption")),
        M<R>::Property<&R::IsFavorite, &R::SetIsFavorite>(L1("IsFavorite")),
        M<R>::Property<&R::Username, &R::SetUsername>(L1("Username")),
        M<R>::Property<&R::Password, &R::SetPassword>(L1("Password")),
        M<R>::Property<&R::Uuid, &R::SetUuid>(L1("Uuid")),
        M<R>::Property<&R::Network, &R::SetNetwork>(L1("Network")),
        M<R>::Property<&R::Path, &R::SetPath>(L1("Path")),
        M<R>::Property<&R::WsHost, &R::SetWsHost>(L1("WsHost")),
        M<R>::Property<&R::XhttpMode, &R::SetXhttpMode>(L1("XhttpMode")),
        M<R>::Property<&R::XhttpExtra, &R::SetXhttpExtra>(L1("XhttpExtra")),
        M<R>::Property<&R::AlterId, &R::SetAlterId>(L1("AlterId")),
        M<R>::Property<&R::Security, &R::SetSecurity>(L1("Security")),
        M<R>::Property<&R::Sni, &R::SetSni>(L1("Sni")),
        M<R>::Property<&R::Fingerprint, &R::SetFingerprint>(L1("Fingerprint")),
        M<R>::Property<&R::AllowInsecure, &R::SetAllowInsecure>(L1("AllowInsecure")),
        M<R>::Property<&R::UseSystemCa, &R::SetUseSystemCa>(L1("UseSystemCa")),
        M<R>::Property<&R::PinnedPeerCertSha256, &R::SetPinnedPeerCertSha256>(L1("PinnedPeerCertSha256")),
        M<R>::Property<&R::EchConfigList, &R::SetEchConfigList>(L1("EchConfigList")),
        M<R>::Property<&R::EchForceQuery, &R::SetEchForceQuery>(L1("EchForceQuery")),
        M<R>::Property<&R::PublicKey, &R::SetPublicKey>(L1("PublicKey")),
        M<R>::Property<&R::ShortId, &R::SetShortId>(L1("ShortId")),
        M<R>::Property<&R::SpiderX, &R::SetSpiderX>(L1("SpiderX")),
        M<R>::Property<&R::Flow, &R::SetFlow>(L1("Flow")),
        M<R>::Property<&R::VlessEncryption, &R::SetVlessEncryption>(L1("VlessEncryption")),
        M<R>::Property<&R::Finalmask, &R::SetFinalmask>(L1("Finalmask")),
        M<R>::Property<&R::ChainEntryServerId, &R::SetChainEntryServerId>(L1("ChainEntryServerId")),
        M<R>::Property<&R::ChainExitServerId, &R::SetChainExitServerId>(L1("ChainExitServerId")),
        M<R>::Property<&R::WgPrivateKey, &R::SetWgPrivateKey>(L1("WgPrivateKey")),
        M<R>::Property<&R::WgPublicKey, &R::SetWgPublicKey>(L1("WgPublicKey")),
        M<R>::Property<&R::WgPreSharedKey, &R::SetWgPreSharedKey>(L1("WgPreSharedKey")),
        M<R>::Property<&R::WgLocalAddress, &R::SetWgLocalAddress>(L1("WgLocalAddress")),
        M<R>::Property<&R::WgReserved, &R::SetWgReserved>(L1("WgReserved")),
        M<R>::Property<&R::WgMtu, &R::SetWgMtu>(L1("WgMtu")),
        M<R>::Property<&R::Id, &R::SetId>(L1("Id")),
    };
    return rows;
}

// Must be paired with FinishReading: an entry that skips it stays silent for good and, if its text
// held no id, is left without one.
std::shared_ptr<ServerEntry> JsonRecordTable<ServerEntry>::CreateForReading()
{
    // The DeferredId constructor draws no id, and the empty m_id it leaves is what FinishReading
    // later looks for.
    auto entry = std::shared_ptr<ServerEntry>(new ServerEntry(ServerEntry::DeferredId{}));
    // Nobody can listen to an entry still being read: its setters skip the
    // announcements, a good part of reading a long list.
    entry->blockSignals(true);
    return entry;
}

// Completes an entry once its last member has been read. Calling it earlier would draw an id that
// a later "Id" key then replaces, and would let the remaining setters announce their changes.
void JsonRecordTable<ServerEntry>::FinishReading(ServerEntry& entry)
{
    // The test looks at the stored id rather than at whether the key occurred. An id that was read
    // is kept, so an entry stays the same one from load to load.
    if (entry.m_id.isEmpty())
        entry.m_id = Guid::NewId();
    // Signals emitted while blocked are dropped, not queued. Whoever connects afterwards hears
    // only of later changes and has to fetch the values already read.
    entry.blockSignals(false);
}

// Despite the name, Write does not fall back to these options; a caller has to pass them
// explicitly.
const JsonWriteOptions& AppJsonSerializerContext::DefaultOptions()
{
    // Built on first use, so it can be called even while other static objects are being
    // initialised, and the reference stays valid afterwards.
    static const JsonWriteOptions options{JsonStyle::Config};
    return options;
}

// Write uses these when its caller passes no options, so a change of style here alters the text of
// every such call.
const JsonWriteOptions& AppJsonSerializerContext::StorageWriteOptions()
{
    static const JsonWriteOptions options{JsonStyle::Storage};
    return options;
}

// Read calls this when the reader failed, and also when a complete value is followed by something
// else, as in "null 5".
QString AppJsonSerializerContext::SyntaxError(const JsonReader& reader)
{
    // The reader may have stopped without a message of its own; the fallback keeps the reported
    // error from being empty.
    return reader.error().isEmpty() ? QStringLiteral("invalid JSON") : reader.error();
}

// Used when the JSON itself was readable but a value did not fit its member. Read asks the reader
// first, because a syntax error in mid-value also makes the conversion fail and is then the real
// cause.
QString AppJsonSerializerContext::ConversionError(const QString& error)
{
    // "$" is the usual JSONPath sign for the document root. Both Read forms report through here,
    // so it is put on in one place.
    return JsonValueErrors::Nest(QStringLiteral("$"), error);
}
