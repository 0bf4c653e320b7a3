#pragma once

#include "storage/ArgbColor.h"
#include "storage/StaticEvent.h"

#include <QString>
#include <QStringView>

class AppSettings;

// The badge colour of each protocol in the server list, the tray panel and the
// chain picker. Plain static state used from the UI thread; persisted through the
// five colour texts of AppSettings.
class ProtocolColorStore
{
public:
    static ArgbColor Ss();
    static void SetSs(ArgbColor color);
    static ArgbColor Vless();
    static void SetVless(ArgbColor color);
    static ArgbColor Vmess();
    static void SetVmess(ArgbColor color);
    static ArgbColor Hysteria2();
    static void SetHysteria2(ArgbColor color);
    static ArgbColor Fallback();
    static void SetFallback(ArgbColor color);

    // "ss"/"shadowsocks", "vless", "vmess", "hysteria2" (case ignored) or the fallback.
    static ArgbColor GetColor(QStringView protocol);

    // Takes every colour text that is set; an unreadable one keeps the current colour.
    static void LoadFrom(const AppSettings& settings);
    // Writes all five colours as "#RRGGBB".
    static void SaveTo(AppSettings& settings);

    // "#RRGGBB" or "RRGGBB" in either case, alpha 255; anything else gives the fallback.
    static ArgbColor ParseHex(QStringView text, ArgbColor fallback);
    // "#" and red, green, blue as upper-case hex; alpha is not stored.
    static QString ToHex(ArgbColor color);

    static StaticEvent ColorsChanged;
    static void NotifyColorsChanged() { ColorsChanged.Raise(); }

    // Back to the built-in colours (tests).
    static void ResetToDefaults();
};
