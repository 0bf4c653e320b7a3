#include "util/CompositeFormat.h"
#include "util/JsonParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <optional>

namespace {

// More arguments than any text takes; a text naming a higher index fails.
constexpr int MaxArguments = 10;

JsonObject table(const QString& language)
{
    QFile file(QStringLiteral(":/i18n/%1.json").arg(language));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString();
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(file.readAll()), {64, true});
    EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    return parsed.value.value_or(JsonValue()).toObject();
}

QString marker(int index)
{
    return QStringLiteral("\x01%1\x02").arg(index);
}

// The argument indexes a text uses, found by formatting it with markers as
// the arguments; null when the text does not parse as a composite format.
std::optional<QSet<int>> placeholderIndexes(const QString& text, std::string& error)
{
    QVariantList markers;
    QVariantList numbers;
    for (int i = 0; i < MaxArguments; ++i) {
        markers << marker(i);
        numbers << 1234.5;
    }
    try {
        const QString filled = CompositeFormat::Format(text, markers);
        // Numbers too, so that a numeric specifier such as {0:F1} is checked.
        CompositeFormat::Format(text, numbers);
        QSet<int> indexes;
        static const QRegularExpression found(QStringLiteral("\x01(\\d+)\x02"));
        for (const QRegularExpressionMatch& m : found.globalMatch(filled))
            indexes.insert(m.captured(1).toInt());
        return indexes;
    } catch (const FormatError& e) {
        error = e.what();
        return std::nullopt;
    }
}

} // namespace

TEST(ResourceKeysTest, PlaceholderIndexesAreFoundInWellFormedTexts)
{
    struct Case
    {
        QString text;
        std::optional<QSet<int>> expected;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), QSet<int>{}},          {QStringLiteral("{{0}} braces"), QSet<int>{}},
        {QStringLiteral("{1} of {0}"), QSet<int>{0, 1}}, {QStringLiteral("{0:F1} % {2,-8}"), QSet<int>{0, 2}},
        {QStringLiteral("open { brace"), std::nullopt},  {QStringLiteral("{0"), std::nullopt},
        {QStringLiteral("{x}"), std::nullopt},           {QStringLiteral("{10}"), std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(placeholderIndexes(c.text, error), c.expected) << c.text.toStdString();
    }
}

// Every text parses as a composite format, and both languages of a key fill
// the same arguments, so a caller's argument list fits either language.
TEST(ResourceKeysTest, BothLanguagesUseTheSamePlaceholders)
{
    const JsonObject english = table(QStringLiteral("en-US"));
    const JsonObject chinese = table(QStringLiteral("zh-CN"));
    ASSERT_FALSE(english.isEmpty());
    for (qsizetype i = 0; i < english.size(); ++i) {
        const QString key = english.keyAt(i);
        std::string englishError;
        std::string chineseError;
        const auto englishIndexes = placeholderIndexes(english.valueAt(i).toString(), englishError);
        const auto chineseIndexes = placeholderIndexes(chinese.value(key).toString(), chineseError);
        ASSERT_TRUE(englishIndexes) << key.toStdString() << " en-US: " << englishError;
        ASSERT_TRUE(chineseIndexes) << key.toStdString() << " zh-CN: " << chineseError;
        EXPECT_EQ(*englishIndexes, *chineseIndexes) << key.toStdString();
    }
    for (qsizetype i = 0; i < chinese.size(); ++i) {
        std::string error;
        EXPECT_TRUE(placeholderIndexes(chinese.valueAt(i).toString(), error)) << chinese.keyAt(i).toStdString() << " zh-CN: " << error;
    }
}
