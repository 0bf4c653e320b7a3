/*
 * Checks how the display language is chosen, how texts are looked up by key and how placeholders
 * are filled. The table tests read the JSON resources directly and compare the two languages,
 * while the lookup tests go through Loc and the accessors in L and hold the results against those
 * tables or against each other. The language is fixed for the whole process by the first lookup,
 * so tests that run here must cope with either language. The choice itself is checked by starting
 * this program again as a child process, steered through environment variables.
 */
#include "system/Loc.h"
#include "system/L.h"
#include "system/LanguageHelper.h"
#include "util/CompositeFormat.h"
#include "util/JsonParser.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Parses one language's embedded table. Failures are recorded with EXPECT because ASSERT cannot be
// used in a function that returns a value, so the caller still gets an object, empty when the text
// did not parse.
JsonObject table(const QString& language)
{
    QFile file(QStringLiteral(":/i18n/%1.json").arg(language));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(file.readAll()), {64, true});
    EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    return parsed.value.value_or(JsonValue()).toObject();
}

} // namespace

TEST(LocTest, LanguageFollowsTheOverrideThenTheSystemList)
{
    struct Case
    {
        QString overrideTag;
        QStringList system;
        QString expected;
    };
    // With no override, the first system entry that matches wins: fr-FR matches nothing, so the
    // zh-CN behind it is taken. Region and script do not count, so zh-TW gives zh-CN and en-GB
    // gives en-US, but zhx shows that the language part must match whole and not as a prefix.
    // Without a match, or with an empty list, the result is en-US. An unknown override such as
    // xx-YY is passed over and the system list decides.
    const Case cases[] = {
        {QString(), {QStringLiteral("zh-CN"), QStringLiteral("zh")}, QStringLiteral("zh-CN")},
        {QString(), {QStringLiteral("zh-TW")}, QStringLiteral("zh-CN")},
        {QString(), {QStringLiteral("zh-Hans-CN")}, QStringLiteral("zh-CN")},
        {QString(), {QStringLiteral("en-GB")}, QStringLiteral("en-US")},
        {QString(), {QStringLiteral("fr-FR"), QStringLiteral("zh-CN")}, QStringLiteral("zh-CN")},
        {QString(), {QStringLiteral("de-DE")}, QStringLiteral("en-US")},
        {QString(), {QStringLiteral("C")}, QStringLiteral("en-US")},
        {QString(), {}, QStringLiteral("en-US")},
        {QString(), {QStringLiteral("zhx")}, QStringLiteral("en-US")},
        {QStringLiteral("en-US"), {QStringLiteral("zh-CN")}, QStringLiteral("en-US")},
        {QStringLiteral("zh-CN"), {QStringLiteral("en-US")}, QStringLiteral("zh-CN")},
        {QStringLiteral("xx-YY"), {QStringLiteral("zh-CN")}, QStringLiteral("zh-CN")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Loc::ResolveLanguage(c.overrideTag, c.system), c.expected)
            << c.overrideTag.toStdString() << " / " << c.system.join(u',').toStdString();
}

// Both compiled-in tables are reachable from the static library, are valid
// flat objects without repeated keys, and hold the same keys with real texts.
TEST(LocTest, BothTablesHoldTheSameKeys)
{
    const JsonObject english = table(QStringLiteral("en-US"));
    const JsonObject chinese = table(QStringLiteral("zh-CN"));
    ASSERT_FALSE(english.isEmpty());
    // Sorted because the two tables may list their keys in a different order; just the names have
    // to agree.
    QStringList englishKeys = english.keys();
    QStringList chineseKeys = chinese.keys();
    englishKeys.sort();
    chineseKeys.sort();
    EXPECT_EQ(englishKeys, chineseKeys);
    for (const JsonObject* t : {&english, &chinese}) {
        for (qsizetype i = 0; i < t->size(); ++i) {
            EXPECT_TRUE(t->valueAt(i).isString()) << t->keyAt(i).toStdString();
            EXPECT_FALSE(t->valueAt(i).toString().trimmed().isEmpty()) << t->keyAt(i).toStdString();
        }
    }
}

TEST(LocTest, LookupGivesTheTextOfTheCurrentLanguage)
{
    // Either language may be current here, so the expected text is read from the matching table
    // instead of being written out.
    const JsonObject current = table(Loc::CurrentLanguage());
    ASSERT_TRUE(Loc::CurrentLanguage() == QLatin1String("en-US") || Loc::CurrentLanguage() == QLatin1String("zh-CN"));
    const QString key = QStringLiteral("Error_ExportFailed");
    EXPECT_EQ(Loc::GetString(key), current.value(key).toString());
    // An unknown key comes back as itself, not as an empty text or an error.
    EXPECT_EQ(Loc::GetString(QStringLiteral("No_Such_Key_Anywhere")), QStringLiteral("No_Such_Key_Anywhere"));
}

TEST(LocTest, NamedAccessorsLookUpTheirKeys)
{
    const std::pair<QString (*)(), const char*> accessors[] = {
        {&L::ConfigProfile_LoadFailed, "ConfigProfile_LoadFailed"},
        {&L::ChainProxy_EntryExitSame, "ChainProxy_EntryExitSame"},
        {&L::Personalize_ImportFailed, "Personalize_ImportFailed"},
        {&L::Personalize_ClashImportFailed, "Personalize_ClashImportFailed"},
        {&L::Personalize_ClearDataFailed, "Personalize_ClearDataFailed"},
        {&L::Error_ExportFailed, "Error_ExportFailed"},
        {&L::Chain_NeedServerList, "Chain_NeedServerList"},
        {&L::Chain_EndpointMissing, "Chain_EndpointMissing"},
        {&L::Chain_NoNesting, "Chain_NoNesting"},
    };
    for (const auto& [accessor, key] : accessors) {
        const QString text = accessor();
        EXPECT_EQ(text, Loc::GetString(QString::fromLatin1(key))) << key;
        // A key without a text looks up as itself on both sides of the comparison above, which
        // would then still pass; this line catches that.
        EXPECT_NE(text, QString::fromLatin1(key)) << key << " has no text";
    }
}

TEST(LocTest, FormatFillsPlaceholdersAndFailsOnMissingArguments)
{
    // A key missing from the tables looks up as itself, which makes it a usable pattern here.
    EXPECT_EQ(Loc::Format(QStringLiteral("{0} of {1}"), {3, QStringLiteral("ten")}), QStringLiteral("3 of ten"));
    EXPECT_EQ(Loc::Format(QStringLiteral("{0:F1}%"), {12.34}), QStringLiteral("12.3%"));
    // Index 1 has no argument behind it, so formatting throws instead of leaving the placeholder
    // in the text.
    EXPECT_THROW(Loc::Format(QStringLiteral("{0} and {1}"), {1}), FormatError);
}

// The language is fixed by the first lookup of the process, so the choice is
// checked in a fresh copy of this test program.
TEST(LocTest, ChosenLanguageGovernsEveryLookup_Child)
{
    const QString mode = qEnvironmentVariable("PELAGON_LOC_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as a child of ChosenLanguageGovernsEveryLookup";
    // Has to happen before CurrentLanguage is called below, as that lookup fixes the language. The
    // unusual case of the tag shows that it is matched without regard to case.
    if (mode == QLatin1String("override"))
        LanguageHelper::ApplyOverride(QStringLiteral("ZH-cn"));
    EXPECT_EQ(Loc::CurrentLanguage(), QStringLiteral("zh-CN"));
    EXPECT_EQ(L::Error_ExportFailed(), QStringLiteral("导出失败"));
    EXPECT_EQ(Loc::GetString(QStringLiteral("Language_FollowSystem")), QStringLiteral("跟随系统"));
    // Too late to change anything now.
    LanguageHelper::ApplyOverride(QStringLiteral("en-US"));
    EXPECT_EQ(Loc::CurrentLanguage(), QStringLiteral("zh-CN"));
}

TEST(LocTest, ChosenLanguageGovernsEveryLookup)
{
    const std::pair<const char*, const char*> cases[] = {
        {"override", "en_US"}, // the override wins over an English system
        {"system", "zh_CN"},   // no override: the system's UI language decides
    };
    for (const auto& [mode, language] : cases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The name must be the one the child test reads: a child that finds no mode skips its test
        // and still exits with 0.
        env.insert(QStringLiteral("PELAGON_LOC_CHILD"), QString::fromLatin1(mode));
        // Each language is chosen to expose a wrong path: en_US would show through if the override
        // were ignored, and zh_CN differs from the en-US fallback.
        env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
        child.setProcessEnvironment(env);
        // The filter names just the child test, so the child does not start children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LocTest.ChosenLanguageGovernsEveryLookup_Child")});
        ASSERT_TRUE(child.waitForFinished(30000)) << mode;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << mode;
        EXPECT_EQ(child.exitCode(), 0) << mode << "\n" << child.readAll().toStdString();
    }
}
