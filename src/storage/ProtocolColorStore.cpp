/*
 * Keeps the badge colours in one process-wide object and converts them to and from hex texts.
 * Getters, setters, lookup, loading and saving all work on that object, without locking. Changing
 * colours here, by setter, load or reset, does not raise ColorsChanged, so whoever changes them
 * calls NotifyColorsChanged once the new values are in place.
 */
#include "storage/ProtocolColorStore.h"

#include "models/AppSettings.h"
#include "util/TextRules.h"

namespace {

constexpr ArgbColor kSs = ArgbColor::FromRgb(0x60, 0xA5, 0xFA);
constexpr ArgbColor kVless = ArgbColor::FromRgb(0x34, 0xD3, 0x99);
constexpr ArgbColor kVmess = ArgbColor::FromRgb(0xA7, 0x8B, 0xFA);
constexpr ArgbColor kHysteria2 = ArgbColor::FromRgb(0xFB, 0x92, 0x3C);
constexpr ArgbColor kFallback = ArgbColor::FromRgb(0x94, 0xA3, 0xB8);

// The initializers make a fresh object the default set, which ResetToDefaults relies on.
struct Colors
{
    ArgbColor ss = kSs;
    ArgbColor vless = kVless;
    ArgbColor vmess = kVmess;
    ArgbColor hysteria2 = kHysteria2;
    ArgbColor fallback = kFallback;
};

// Built on first use, so it is ready even for code that runs during static initialization. The
// reference lets callers change the shared state in place.
Colors& colors()
{
    static Colors c;
    return c;
}

// Gives 0 to 15, for instance 11 for 'b' or 'B', and -1 for a character that is no hex digit.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The current colour doubles as the fallback of ParseHex, which is why a malformed text changes
// nothing.
void loadOne(const NullableString& text, ArgbColor& color)
{
    if (text)
        color = ProtocolColorStore::ParseHex(*text, color);
}

} // namespace

StaticEvent ProtocolColorStore::ColorsChanged;

ArgbColor ProtocolColorStore::Ss()
{
    return colors().ss;
}
void ProtocolColorStore::SetSs(ArgbColor color)
{
    colors().ss = color;
}
ArgbColor ProtocolColorStore::Vless()
{
    return colors().vless;
}
void ProtocolColorStore::SetVless(ArgbColor color)
{
    colors().vless = color;
}
ArgbColor ProtocolColorStore::Vmess()
{
    return colors().vmess;
}
void ProtocolColorStore::SetVmess(ArgbColor color)
{
    colors().vmess = color;
}
ArgbColor ProtocolColorStore::Hysteria2()
{
    return colors().hysteria2;
}
void ProtocolColorStore::SetHysteria2(ArgbColor color)
{
    colors().hysteria2 = color;
}
ArgbColor ProtocolColorStore::Fallback()
{
    return colors().fallback;
}
void ProtocolColorStore::SetFallback(ArgbColor color)
{
    colors().fallback = color;
}

ArgbColor ProtocolColorStore::GetColor(QStringView protocol)
{
    // Lower-casing lets "Shadowsocks" match; an empty or unknown name falls through to the
    // fallback colour.
    const QString p = protocol.toString().toLower();
    if (p == u"ss" || p == u"shadowsocks")
        return colors().ss;
    if (p == u"vless")
        return colors().vless;
    if (p == u"vmess")
        return colors().vmess;
    if (p == u"hysteria2")
        return colors().hysteria2;
    return colors().fallback;
}

// Null texts do not restore the defaults: a colour set earlier stays.
void ProtocolColorStore::LoadFrom(const AppSettings& settings)
{
    Colors& c = colors();
    loadOne(settings.ColorSs, c.ss);
    loadOne(settings.ColorVless, c.vless);
    loadOne(settings.ColorVmess, c.vmess);
    loadOne(settings.ColorHysteria2, c.hysteria2);
    loadOne(settings.ColorFallback, c.fallback);
}

void ProtocolColorStore::SaveTo(AppSettings& settings)
{
    const Colors& c = colors();
    settings.ColorSs = ToHex(c.ss);
    settings.ColorVless = ToHex(c.vless);
    settings.ColorVmess = ToHex(c.vmess);
    settings.ColorHysteria2 = ToHex(c.hysteria2);
    settings.ColorFallback = ToHex(c.fallback);
}

ArgbColor ProtocolColorStore::ParseHex(QStringView text, ArgbColor fallback)
{
    // One '#' at most is dropped. "##A0B0C" passes the length test with six characters left, then
    // fails on the second '#'.
    if (text.startsWith(u'#'))
        text = text.mid(1);
    if (text.size() != 6)
        return fallback;
    quint8 channels[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return fallback;
        // Two digits give at most 15 * 16 + 15 = 255, so the cast loses nothing. "#60A5FA" becomes
        // 96, 165 and 250.
        channels[i] = quint8(hi * 16 + lo);
    }
    return ArgbColor::FromRgb(channels[0], channels[1], channels[2]);
}

// Each channel is padded to two digits, so red 5 gives "05" and the text keeps the six digits
// ParseHex requires.
QString ProtocolColorStore::ToHex(ArgbColor color)
{
    return QStringLiteral("#%1%2%3")
        .arg(color.R, 2, 16, QLatin1Char('0'))
        .arg(color.G, 2, 16, QLatin1Char('0'))
        .arg(color.B, 2, 16, QLatin1Char('0'))
        .toUpper();
}

void ProtocolColorStore::ResetToDefaults()
{
    colors() = Colors{};
}
