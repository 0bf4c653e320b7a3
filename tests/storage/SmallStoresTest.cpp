/*
 * Checks three small stores: protocol colours, global hotkeys and the recent connection list. The
 * first two keep static state that lives on between tests, so tests that depend on it reset it
 * first, and those that change it reset it again at the end. Their text parsers and formatters are
 * tested through tables, and their state through a round trip into AppSettings and back. The
 * history functions keep no state here: they take a list and a set of ids and return a new list.
 */
#include "models/AppSettings.h"
#include "storage/GlobalHotkeyStore.h"
#include "storage/ProtocolColorStore.h"
#include "storage/RecentConnectionHistory.h"

#include <gtest/gtest.h>

namespace {

// Exactly six hex digits are accepted in either case, with at most one leading hash. Five digits,
// eight digits, letters beyond F, empty text and a double hash return the caller's fallback.
TEST(ProtocolColorStore, ParseHexAcceptsSixDigitsWithOrWithoutHash)
{
    // Chosen to differ from the expected colour, so a rejected text cannot pass for a parsed one.
    const ArgbColor fallback = ArgbColor::FromRgb(1, 1, 1);
    const ArgbColor expected = ArgbColor::FromRgb(0x60, 0xA5, 0xFA);
    struct Case
    {
        const char* text;
        ArgbColor result;
    } cases[] = {
        {"#60a5fa", expected}, {"60A5FA", expected}, {"#60A5F", fallback},   {"#60A5FAFF", fallback},
        {"#GGA5FA", fallback}, {"", fallback},       {"##60A5FA", fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProtocolColorStore::ParseHex(QString::fromLatin1(c.text), fallback), c.result) << c.text;
}

// The first of the four values is alpha, so 128 does not appear in the text. Each channel takes
// two upper-case digits, with 1 written as 01.
TEST(ProtocolColorStore, ToHexDropsAlpha)
{
    EXPECT_EQ(ProtocolColorStore::ToHex(ArgbColor{128, 1, 2, 3}), QStringLiteral("#010203"));
    EXPECT_EQ(ProtocolColorStore::ToHex(ArgbColor::FromRgb(0xab, 0xcd, 0xef)), QStringLiteral("#ABCDEF"));
}

// Lookup ignores case and knows two names for Shadowsocks. An unknown or empty protocol gets the
// fallback colour, not an error.
TEST(ProtocolColorStore, GetColorByProtocol)
{
    ProtocolColorStore::ResetToDefaults();
    EXPECT_EQ(ProtocolColorStore::GetColor(u"Shadowsocks"), ProtocolColorStore::Ss());
    EXPECT_EQ(ProtocolColorStore::GetColor(u"SS"), ProtocolColorStore::Ss());
    EXPECT_EQ(ProtocolColorStore::GetColor(u"VLESS"), ProtocolColorStore::Vless());
    EXPECT_EQ(ProtocolColorStore::GetColor(u"vmess"), ProtocolColorStore::Vmess());
    EXPECT_EQ(ProtocolColorStore::GetColor(u"hysteria2"), ProtocolColorStore::Hysteria2());
    EXPECT_EQ(ProtocolColorStore::GetColor(u"trojan"), ProtocolColorStore::Fallback());
    EXPECT_EQ(ProtocolColorStore::GetColor(u""), ProtocolColorStore::Fallback());
    EXPECT_EQ(ProtocolColorStore::Fallback(), ArgbColor::FromRgb(0x94, 0xA3, 0xB8));
}

// A null text leaves the current colour alone, and a text that does not parse leaves the default
// here. Saving writes all five colours, including those that were never set, in the upper-case
// form with a hash.
TEST(ProtocolColorStore, LoadKeepsColoursWithoutTextAndSaveWritesAll)
{
    ProtocolColorStore::ResetToDefaults();
    const ArgbColor vmessBefore = ProtocolColorStore::Vmess();
    AppSettings settings;
    settings.ColorSs = QStringLiteral("#010203");
    settings.ColorVless = QStringLiteral("not a colour");
    ProtocolColorStore::LoadFrom(settings);
    EXPECT_EQ(ProtocolColorStore::Ss(), ArgbColor::FromRgb(1, 2, 3));
    EXPECT_EQ(ProtocolColorStore::Vless(), ArgbColor::FromRgb(0x34, 0xD3, 0x99));
    EXPECT_EQ(ProtocolColorStore::Vmess(), vmessBefore);

    AppSettings out;
    ProtocolColorStore::SaveTo(out);
    EXPECT_EQ(out.ColorSs, QStringLiteral("#010203"));
    EXPECT_EQ(out.ColorVless, QStringLiteral("#34D399"));
    EXPECT_EQ(out.ColorVmess, QStringLiteral("#A78BFA"));
    EXPECT_EQ(out.ColorHysteria2, QStringLiteral("#FB923C"));
    EXPECT_EQ(out.ColorFallback, QStringLiteral("#94A3B8"));
    // The colours are static, so #010203 would otherwise stay in place for tests that run later in
    // the same process.
    ProtocolColorStore::ResetToDefaults();
}

TEST(ProtocolColorStore, ColorsChangedReachesSubscribersOnly)
{
    int calls = 0;
    ProtocolColorStore::NotifyColorsChanged(); // nobody listens: nothing happens
    // The callback refers to a local counter, so it must be unsubscribed before the test ends. Of
    // the three notifications only the one between subscribing and unsubscribing is counted.
    const auto token = ProtocolColorStore::ColorsChanged.Subscribe([&] { ++calls; });
    ProtocolColorStore::NotifyColorsChanged();
    ProtocolColorStore::ColorsChanged.Unsubscribe(token);
    ProtocolColorStore::NotifyColorsChanged();
    EXPECT_EQ(calls, 1);
}

// The form is modifiers, a colon and a key. Spaces around the numbers and a sign are accepted, and
// the range is not checked, so "+6:-1" gives 6 and -1. A missing, extra or non-numeric part, empty
// text and null give the default combo.
TEST(GlobalHotkeyStore, ParseCombo)
{
    struct Case
    {
        NullableString text;
        HotkeyCombo result;
    } cases[] = {
        {QStringLiteral("6:75"), {6, 75}},
        {QStringLiteral(" 6 : 75 "), {6, 75}},
        {QStringLiteral("+6:-1"), {6, -1}},
        {QStringLiteral("6:75:1"), {}},
        {QStringLiteral("6:"), {}},
        {QStringLiteral("x:75"), {}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobalHotkeyStore::ParseCombo(c.text), c.result) << c.text.value_or(QStringLiteral("<null>")).toStdString();
}

// Key 0 means that no combo is set: the stored text is then null and the display text empty, even
// with modifiers given. Modifiers are bit flags, so 15 is 1 + 2 + 4 + 8 and shows all four names
// in a fixed order.
TEST(GlobalHotkeyStore, FormatComboAndDisplay)
{
    EXPECT_EQ(GlobalHotkeyStore::FormatCombo(6, 75), QStringLiteral("6:75"));
    EXPECT_EQ(GlobalHotkeyStore::FormatCombo(6, 0), std::nullopt);
    EXPECT_EQ(GlobalHotkeyStore::FormatDisplay(6, 0), QString());
    EXPECT_EQ(GlobalHotkeyStore::FormatDisplay(15, 75), QStringLiteral("Ctrl+Alt+Shift+Win+K"));
    EXPECT_EQ(GlobalHotkeyStore::FormatDisplay(0, 112), QStringLiteral("F1"));
}

// The codes are Windows virtual keys. F1 is 112, so F24 is 112 + 23 = 135, and 136 is past the end
// of that range. Codes without a name, such as 108 inside the number pad range, fall back to "Key"
// and the number.
TEST(GlobalHotkeyStore, KeyNames)
{
    const std::pair<int, const char*> cases[] = {
        {8, "Backspace"}, {32, "Space"}, {48, "0"},  {90, "Z"},   {96, "Num0"}, {105, "Num9"},   {106, "Num*"},   {110, "Num."},
        {135, "F24"},     {186, ";"},    {192, "`"}, {220, "\\"}, {222, "'"},   {108, "Key108"}, {136, "Key136"}, {0, "Key0"},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(GlobalHotkeyStore::KeyName(key), QString::fromLatin1(name)) << key;
}

// Slots run from 1 to 3. Setting a slot outside that range changes nothing, and reading one
// returns an empty combo.
TEST(GlobalHotkeyStore, SlotsRoundTripThroughSettings)
{
    GlobalHotkeyStore::ResetToDefaults();
    GlobalHotkeyStore::SetCombo(1, 6, 75);
    GlobalHotkeyStore::SetCombo(3, 1, 112);
    GlobalHotkeyStore::SetCombo(0, 2, 65); // ignored
    GlobalHotkeyStore::SetCombo(4, 2, 65); // ignored
    EXPECT_EQ(GlobalHotkeyStore::GetCombo(4), HotkeyCombo{});
    EXPECT_EQ(GlobalHotkeyStore::GetCombo(0), HotkeyCombo{});

    AppSettings settings;
    GlobalHotkeyStore::SaveTo(settings);
    EXPECT_EQ(settings.HotkeyToggleCombo, QStringLiteral("6:75"));
    // Slot 2 was never set, so it is stored as null and comes back as an empty combo.
    EXPECT_EQ(settings.HotkeyRestoreCombo, std::nullopt);
    EXPECT_EQ(settings.HotkeyRoutingCombo, QStringLiteral("1:112"));

    // Clears the slots so that the values checked below can only come from the settings.
    GlobalHotkeyStore::ResetToDefaults();
    GlobalHotkeyStore::LoadFrom(settings);
    EXPECT_EQ(GlobalHotkeyStore::GetCombo(1), (HotkeyCombo{6, 75}));
    EXPECT_EQ(GlobalHotkeyStore::GetCombo(2), HotkeyCombo{});
    EXPECT_EQ(GlobalHotkeyStore::GetCombo(3), (HotkeyCombo{1, 112}));
    GlobalHotkeyStore::ResetToDefaults();
}

QSet<QString> ids(std::initializer_list<const char*> list)
{
    QSet<QString> set;
    for (const char* s : list)
        set.insert(QString::fromLatin1(s));
    return set;
}

// Keeps order and duplicates, unlike ids above, because the history tests depend on both.
QStringList texts(std::initializer_list<const char*> list)
{
    QStringList l;
    for (const char* s : list)
        l.append(QString::fromLatin1(s));
    return l;
}

// The connected id goes to the front, followed by the older ones that are still known, without
// duplicates and with at most five in total. Adding "f" to five entries therefore pushes out "e".
TEST(RecentConnectionHistory, Update)
{
    const QSet<QString> known = ids({"a", "b", "c", "d", "e", "f"});
    EXPECT_EQ(RecentConnectionHistory::Update(texts({"a", "b", "c", "d", "e"}), known, QStringLiteral("f")),
              texts({"f", "a", "b", "c", "d"}));
    // An id that is already listed moves to the front and is not added a second time.
    EXPECT_EQ(RecentConnectionHistory::Update(texts({"a", "b"}), known, QStringLiteral("b")), texts({"b", "a"}));
    // A deleted server, blanks and an unknown connected id disappear; null adds nothing.
    EXPECT_EQ(RecentConnectionHistory::Update(texts({"gone", "a", " ", "", "a"}), known, QStringLiteral("zzz")), texts({"a"}));
    EXPECT_EQ(RecentConnectionHistory::Update(texts({"c"}), known, std::nullopt), texts({"c"}));
    // Ids compare exactly.
    EXPECT_EQ(RecentConnectionHistory::Update(texts({"A", "a"}), known, std::nullopt), texts({"a"}));
    // Null elements of a stored list are dropped.
    EXPECT_EQ(RecentConnectionHistory::Update(QList<NullableString>{std::nullopt, QStringLiteral("b")}, known, std::nullopt), texts({"b"}));
}

// The remaining ids keep their order, and an empty set removes nothing.
TEST(RecentConnectionHistory, Remove)
{
    EXPECT_EQ(RecentConnectionHistory::Remove(texts({"a", "b", "c"}), ids({"b"})), texts({"a", "c"}));
    EXPECT_EQ(RecentConnectionHistory::Remove(texts({"a", "b", "c"}), ids({})), texts({"a", "b", "c"}));
}

} // namespace
