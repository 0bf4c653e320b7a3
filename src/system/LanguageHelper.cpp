/*
 * Translates between language tags and positions in a fixed option list. Index 0 means "follow the
 * system" and is also the answer for tags that match nothing. Normalize chains the two lookups,
 * and ApplyOverride hands its outcome to Loc.
 */
#include "system/LanguageHelper.h"

#include "system/Loc.h"
#include "util/TextRules.h"

const QList<LanguageInfo>& LanguageHelper::Options()
{
    // The option without a tag must stay first, because IndexOf returns 0 when nothing matches.
    static const QList<LanguageInfo> options{
        LanguageInfo(QStringLiteral("跟随系统"), QStringLiteral("Language_FollowSystem"), std::nullopt),
        LanguageInfo(QStringLiteral("简体中文"), std::nullopt, QStringLiteral("zh-CN")),
        LanguageInfo(QStringLiteral("English"), std::nullopt, QStringLiteral("en-US")),
    };
    return options;
}

NullableString LanguageHelper::Normalize(const NullableString& tag)
{
    // "EN-us" finds index 2 and gives "en-US"; a bare "zh" equals no tag in full, so it gives 0
    // and null.
    const int index = IndexOf(tag);
    return index == 0 ? std::nullopt : TagAt(index);
}

int LanguageHelper::IndexOf(const NullableString& tag)
{
    if (TextRules::IsNullOrEmpty(tag))
        return 0;
    const QList<LanguageInfo>& options = Options();
    for (int i = 0; i < options.size(); ++i) {
        const NullableString& own = options[i].Tag();
        if (own && TextRules::EqualsIgnoreCase(*own, *tag))
            return i;
    }
    return 0;
}

NullableString LanguageHelper::TagAt(int index)
{
    const QList<LanguageInfo>& options = Options();
    if (index < 0 || index >= options.size())
        return std::nullopt;
    return options[index].Tag();
}

void LanguageHelper::ApplyOverride(const NullableString& tag)
{
    Loc::SetPrimaryLanguageOverride(Normalize(tag).value_or(QString()));
}
