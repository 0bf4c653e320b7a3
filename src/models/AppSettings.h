#pragma once

#include "models/CustomRoutingRule.h"
#include "models/InvalidOperationError.h"
#include "models/SubscriptionEntry.h"
#include "util/JsonValue.h"
#include "util/NullableString.h"

#include <QList>

#include <memory>
#include <optional>

// Everything the user configures, stored as settings.json. The record neither checks
// nor normalises its values: the code that uses a value does. It raises no change
// notifications. Lists and the advanced routing object are owned by the record.
class AppSettings
{
public:
    AppSettings() = default;

    // Stored members, in the order of their keys in settings.json.
    bool SkipInitialImport = false;
    int LocalMixedPort = 16890;
    bool AllowLanConnections = false;
    NullableString RoutingMode = QStringLiteral("smart");
    NullableString RoutingRegion = QStringLiteral("cn");
    bool IsTunMode = false;
    NullableString LastTunServerHost;
    int TunMtu = 1500;
    NullableString TunOutboundInterface = QStringLiteral("auto");
    bool TunIpv6Enabled = false;
    bool TunLeakGuardEnabled = false;
    bool IsStartupEnabled = false;
    bool IsAutoConnect = false;
    bool IsAutoConnectOnOpen = false;
    bool IsSystemProxyEnabled = true;
    NullableString LastAutoConnectServerId;
    NullableString LastAutoConnectServerName;
    NullableString LastSelectedServerId;
    NullableString LogMaskAddress = QString();
    bool VerboseXrayLog = false;
    NullableString XrayLogLevel;
    bool DnsLog = false;
    NullableString Language;
    NullableString ThemeSetting;
    NullableString BackdropSetting;
    NullableString ColorSs;
    NullableString ColorVless;
    NullableString ColorVmess;
    NullableString ColorHysteria2;
    NullableString ColorFallback;
    bool ShowLatencyInDetails = true;
    bool ShowAiUnlockInDetails = true;
    bool ShowGroupInDetails = true;
    bool OpenServerFilterPanelOnStartup = false;
    NullableString HotkeyToggleCombo;
    NullableString HotkeyRestoreCombo;
    NullableString HotkeyRoutingCombo;
    NullableString DirectDnsServer;
    NullableString ProxyDnsServer;
    NullableString DnsQueryStrategy = QStringLiteral("UseIPv4");
    bool DnsCacheEnabled = true;
    bool FakeDnsEnabled = false;
    std::optional<QList<CustomRoutingRule>> CustomRules;
    std::optional<JsonObject> AdvancedRouting;
    bool UseTunConfigProfile = false;
    bool UseProxyConfigProfile = false;
    // Subscription objects are shared by reference; Clone makes new ones.
    std::optional<QList<std::shared_ptr<SubscriptionEntry>>> Subscriptions;

    // Not stored. True when this object stands in for a settings.json that exists but
    // could not be read; only the settings store sets it.
    bool IsFailedLoadFallback = false;

    // Not stored: IsAutoConnect or IsAutoConnectOnOpen.
    bool WantsAutoConnectTarget() const { return IsAutoConnect || IsAutoConnectOnOpen; }

    // A deep copy through the stored form: written and read back, so lists,
    // subscriptions and the routing object are new objects, IsFailedLoadFallback is
    // false, and a null text comes back with its constructor value.
    // Throws InvalidOperationError("Could not clone AppSettings.") when the round trip
    // gives no object.
    AppSettings Clone() const;
};
