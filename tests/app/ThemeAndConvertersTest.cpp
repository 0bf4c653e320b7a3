/*
 * Pins down the small rules that turn names, severities and QVariant values into themes and
 * colours, and the reader that pulls a language out of a settings file. The theme tests work on
 * the one shared ThemeHelper instance, so a theme, backdrop or forced desktop value set by one
 * test is still there for the next, and each such test ends by putting a neutral value back. The
 * protocol colour test does the same with its store, resetting it before and after. The converter
 * and language tests are tables of inputs in which the odd ones (null, wrong type, wrong letter
 * case) matter as much as the good ones.
 */
#include "app/Converters.h"
#include "app/PersistedLanguage.h"
#include "app/ProtocolColorCache.h"
#include "app/ThemeHelper.h"
#include "storage/ProtocolColorStore.h"
#include "viewmodels/views/ViewRules.h"

#include <QColor>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ThemeHelperTest, ThemeNamesAndBackdropNames)
{
    // Names match by exact letter case: "dark" is as unknown as "Purple", and both fall back to
    // Default, as a null string does.
    EXPECT_EQ(ThemeHelper::ParseTheme("Light"), ThemeHelper::Theme::Light);
    EXPECT_EQ(ThemeHelper::ParseTheme("Dark"), ThemeHelper::Theme::Dark);
    EXPECT_EQ(ThemeHelper::ParseTheme("Default"), ThemeHelper::Theme::Default);
    EXPECT_EQ(ThemeHelper::ParseTheme("dark"), ThemeHelper::Theme::Default);
    EXPECT_EQ(ThemeHelper::ParseTheme("Purple"), ThemeHelper::Theme::Default);
    EXPECT_EQ(ThemeHelper::ParseTheme(QString()), ThemeHelper::Theme::Default);

    EXPECT_TRUE(ThemeHelper::IsAcrylic("Acrylic"));
    EXPECT_FALSE(ThemeHelper::IsAcrylic("acrylic"));
    EXPECT_FALSE(ThemeHelper::IsAcrylic("Mica"));
    EXPECT_FALSE(ThemeHelper::IsAcrylic(QString()));

    EXPECT_TRUE(ThemeHelper::IsDarkWindowColor(QColor(0x20, 0x20, 0x20)));
    EXPECT_FALSE(ThemeHelper::IsDarkWindowColor(QColor(0xef, 0xef, 0xef)));
}

TEST(ThemeHelperTest, DefaultFollowsTheDesktopAndChangesReachBindings)
{
    ThemeHelper* theme = ThemeHelper::Instance();
    QSignalSpy colors(theme, &ThemeHelper::colorsChanged);
    // Forces the desktop's answer, so that Default gives the same result on a light and on a dark
    // machine.
    theme->SetDesktopDarkForTesting(true);
    theme->applyTheme("Default");
    EXPECT_TRUE(theme->dark());
    theme->applyTheme("Light");
    EXPECT_FALSE(theme->dark());
    // A copy, not a reference: the shared instance reports another colour after the switch to
    // Dark, and the two are compared below.
    const QColor lightText = theme->text();
    theme->applyTheme("Dark");
    EXPECT_TRUE(theme->dark());
    EXPECT_NE(theme->text(), lightText);
    EXPECT_GT(theme->text().lightnessF(), theme->window().lightnessF()) << "text stays readable on the background";
    theme->SetDesktopDarkForTesting(false);
    theme->applyTheme("Default");
    EXPECT_FALSE(theme->dark());
    // Six calls since the spy was set up could signal. The lower bound leaves open whether a call
    // that changes no colour signals too.
    EXPECT_GE(colors.size(), 4);
    // The forced value lives in the shared instance and would otherwise reach later tests.
    theme->SetDesktopDarkForTesting(std::nullopt);
}

TEST(ThemeHelperTest, SameBackdropTwiceChangesNothing)
{
    ThemeHelper* theme = ThemeHelper::Instance();
    // Gives a known start before the spy exists, so a signal from this call is not counted.
    theme->applyBackdrop("Mica");
    QSignalSpy spy(theme, &ThemeHelper::backdropChanged);
    EXPECT_FALSE(theme->applyBackdrop("Mica"));
    // The change is judged by the name and not by the effect: Mica to "acrylic" counts as a change
    // although the backdrop is still not acrylic. With the step to "Acrylic" that makes the two
    // signals expected below, while the repeated "Mica" adds none.
    EXPECT_TRUE(theme->applyBackdrop("acrylic"));
    EXPECT_FALSE(theme->acrylic()) << "another letter case is Mica";
    EXPECT_TRUE(theme->applyBackdrop("Acrylic"));
    EXPECT_TRUE(theme->acrylic());
    EXPECT_EQ(spy.size(), 2);
    theme->applyBackdrop("Mica");
}

TEST(ThemeHelperTest, MessageBarColourFollowsSeverityAndTheme)
{
    ThemeHelper* theme = ThemeHelper::Instance();
    for (const bool dark : {false, true}) {
        theme->applyTheme(dark ? "Dark" : "Light");
        const QColor running(ViewRules::runningColor(true, dark));
        // Built inside the loop because accent() and danger() follow the theme just applied, while
        // severityColor is told the theme through its argument. Severities outside 0 to 3, here 4
        // and -1, get the accent colour, the same as 0.
        const struct
        {
            int severity;
            QColor shown;
        } cases[] = {
            {0, theme->accent()}, {1, running},         {2, dark ? QColor(0xfb, 0xbf, 0x24) : QColor(0xb4, 0x53, 0x09)},
            {3, theme->danger()}, {4, theme->accent()}, {-1, theme->accent()},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ThemeHelper::severityColor(c.severity, dark), c.shown) << c.severity << (dark ? " dark" : " light");
    }
    EXPECT_NE(ThemeHelper::severityColor(3, false), ThemeHelper::severityColor(3, true));
    theme->applyTheme("Default");
}

TEST(ConvertersTest, ConverterTable)
{
    // Only a variant that really holds a bool true counts. The text "true" and the number 1 would
    // pass QVariant::toBool, so a converter built on that call would fail here.
    EXPECT_TRUE(Converters::booleanToVisibility(true));
    EXPECT_FALSE(Converters::booleanToVisibility(false));
    EXPECT_FALSE(Converters::booleanToVisibility(QVariant()));
    EXPECT_FALSE(Converters::booleanToVisibility(QStringLiteral("true")));
    EXPECT_FALSE(Converters::booleanToVisibility(1));
    EXPECT_FALSE(Converters::inverseBooleanToVisibility(true));
    // The inverse negates that strict result, so a null or a text makes the item visible.
    EXPECT_TRUE(Converters::inverseBooleanToVisibility(QVariant()));
    EXPECT_TRUE(Converters::inverseBooleanToVisibility(QStringLiteral("true")));

    // Alpha 0x80 is dropped and the digits are upper case. A variant that holds no QColor gives
    // black, even when its text spells a colour.
    EXPECT_EQ(Converters::colorToHexString(QColor(0x12, 0xAB, 0x0C, 0x80)), QStringLiteral("#12AB0C"));
    EXPECT_EQ(Converters::colorToHexString(QVariant()), QStringLiteral("#000000"));
    EXPECT_EQ(Converters::colorToHexString(QStringLiteral("#ffffff")), QStringLiteral("#000000"));

    EXPECT_EQ(Converters::colorToBrush(QColor(Qt::red)), QColor(Qt::red));
    EXPECT_EQ(Converters::colorToBrush(QStringLiteral("red")).alpha(), 0);

    EXPECT_EQ(Converters::runningStatusColor(true), QColor(0x22, 0xc5, 0x5e));
    EXPECT_EQ(Converters::runningStatusColor(QVariant()), QColor(0x9c, 0xa3, 0xaf));
}

TEST(ConvertersTest, ColouredTextIsMadeReadableOnItsBackgroundKeepingItsHue)
{
    const QColor white(Qt::white);
    const QColor darkSurface(0x2d, 0x2d, 0x33);
    struct Case
    {
        const char* name;
        QColor color;
        QColor background;
        // True when the colour already has enough contrast and has to come back as it was.
        bool unchanged;
    };
    const Case cases[] = {
        {"mint on white is darkened", QColor(0x34, 0xD3, 0x99), white, false},
        {"sky blue on white is darkened", QColor(0x60, 0xA5, 0xFA), white, false},
        {"a dark green on white already reads", QColor(0x15, 0x80, 0x3d), white, true},
        {"mint on the dark surface already reads", QColor(0x34, 0xD3, 0x99), darkSurface, true},
        {"navy on the dark surface is lightened", QColor(0x1e, 0x3a, 0x8a), darkSurface, false},
        {"grey on grey", QColor(0x94, 0xA3, 0xB8), QColor(0xe9, 0xe9, 0xee), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor readable = Converters::readableOn(c.color, c.background);
        EXPECT_GE(Converters::ContrastRatio(readable, c.background), 4.5);
        if (c.unchanged) {
            // Comparing names compares the #rrggbb values; QColor's own equality also looks at the
            // colour model, which may differ after an adjustment through HSL.
            EXPECT_EQ(readable.name(), c.color.name());
        } else {
            EXPECT_NE(readable.name(), c.color.name());
            // Hue runs from 0 to 1 here, so 0.02 allows about 7 degrees, room for the rounding to
            // 8-bit channels.
            EXPECT_NEAR(readable.toHsl().hslHueF(), c.color.toHsl().hslHueF(), 0.02) << "the same hue";
        }
    }
    // The largest possible ratio: white has luminance 1 and black 0, and (1 + 0.05) / (0 + 0.05)
    // is 21.
    EXPECT_NEAR(Converters::ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_FALSE(Converters::readableOn(QColor(), white).isValid());
}

TEST(ConvertersTest, ProtocolColoursComeFromOneSharedEntryPerColour)
{
    ProtocolColorStore::ResetToDefaults();
    // Addresses are compared, not colours: both spellings must lead to the same cached entry.
    const QColor* first = &ProtocolColorCache::ColorFor(u"vmess");
    const QColor* second = &ProtocolColorCache::ColorFor(u"VMESS");
    EXPECT_EQ(first, second);
    const ArgbColor fallback = ProtocolColorStore::Fallback();
    EXPECT_EQ(Converters::protocolToBrush(QVariant()), QColor(fallback.R, fallback.G, fallback.B));
    // Counted after the lookups above, so that the one new entry below can come only from the
    // changed vmess colour.
    const qsizetype before = ProtocolColorCache::Size();
    ProtocolColorStore::SetVmess(ArgbColor::FromRgb(1, 2, 3));
    EXPECT_EQ(Converters::protocolToBrush(QStringLiteral("vmess")), QColor(1, 2, 3));
    EXPECT_EQ(ProtocolColorCache::Size(), before + 1);
    ProtocolColorStore::ResetToDefaults();
}

TEST(PersistedLanguageTest, OnlyAStringLanguageMemberOfAnObjectCounts)
{
    QTemporaryDir dir;
    struct Case
    {
        QByteArray content;
        // Tells a missing language (nullopt) from one that is present but empty: an empty text
        // still counts as a value, while null, a number, a root array, cut-off JSON and a
        // lower-case key do not.
        NullableString language;
    };
    const Case cases[] = {
        {R"({"Language":"zh-CN","Theme":"Dark"})", QStringLiteral("zh-CN")},
        {R"({"Language":""})", QString()},
        {R"({"Language":null})", std::nullopt},
        {R"({"Language":7})", std::nullopt},
        {R"(["Language"])", std::nullopt},
        {R"({"Language": "en-US",)", std::nullopt},
        {"\xff\xfe garbage", std::nullopt},
        {R"({"language":"zh-CN"})", std::nullopt},
    };
    const QString path = dir.filePath("settings.json");
    for (const Case& c : cases) {
        QFile f(path);
        // The cases share one path, so the content of the case before has to go first.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        // Closing flushes the buffered bytes; Read opens the path by itself and could otherwise
        // find an empty file.
        f.close();
        EXPECT_EQ(PersistedLanguage::Read(path), c.language) << c.content.toStdString();
    }
    EXPECT_EQ(PersistedLanguage::Read(dir.filePath("missing.json")), std::nullopt);
}
