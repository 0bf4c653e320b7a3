/*
 * Splits the header text on ";" and each piece at its first "=", and starts from an empty result
 * so that missing or unusable keys simply stay unset.
 */
#include "viewmodels/SubscriptionUserInfoParser.h"

#include "util/TextRules.h"

namespace {

constexpr qint64 kLastExpiry = 253402300799; // 9999-12-31 23:59:59 UTC

} // namespace

SubscriptionUserInfo SubscriptionUserInfoParser::ParseSubscriptionUserInfo(const NullableString& text)
{
    SubscriptionUserInfo info;
    if (TextRules::IsNullOrWhiteSpace(text))
        return info;
    for (QStringView piece : QStringView(*text).split(u';')) {
        const qsizetype eq = piece.indexOf(u'=');
        // A piece without "=", such as the empty one after a trailing ";", is passed over and the
        // rest still count.
        if (eq < 0)
            continue;
        const QStringView key = TextRules::TrimView(piece.left(eq));
        const std::optional<qint64> value = TextRules::ParseInt64(TextRules::TrimView(piece.mid(eq + 1)));
        if (!value)
            continue;
        // Only "expire" is range-checked: "upload=5; expire=0" sets Up to 5 and leaves Expire as
        // it was.
        if (key == u"upload")
            info.Up = value;
        else if (key == u"download")
            info.Down = value;
        else if (key == u"total")
            info.Total = value;
        else if (key == u"expire" && *value > 0 && *value <= kLastExpiry)
            info.Expire = DateTimeOffset::FromUnixTimeSeconds(*value);
    }
    return info;
}
