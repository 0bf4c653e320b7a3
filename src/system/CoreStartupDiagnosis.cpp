/*
 * Searches the start-up text for fixed phrases and derives a failure kind and detail, with
 * ValueAfter cutting out the values. The outbound tag is looked up on its own, so it can be set
 * while Kind stays None.
 */
#include "system/CoreStartupDiagnosis.h"

#include "util/TextRules.h"

NullableString CoreStartupDiagnosis::ValueAfter(const QString& text, const QString& marker)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + marker.size();
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
        ++end;
    QStringView stretch = QStringView(text).mid(start, end - start);
    // A line ending in "with tag proxy > some cause" gives "proxy" for the marker "with tag ".
    const qsizetype arrow = stretch.indexOf(QStringLiteral(" > "));
    if (arrow >= 0)
        stretch = stretch.left(arrow);
    const QString value = TextRules::Trim(stretch);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

CoreStartupDiagnosis CoreStartupDiagnosis::Parse(const NullableString& text)
{
    CoreStartupDiagnosis result;
    if (!text || text->isEmpty())
        return result;
    const QString& t = *text;
    result.OutboundTag = ValueAfter(t, QStringLiteral("failed to build outbound config with tag "));

    const QString cipherMarker = QStringLiteral("unknown cipher method:");
    // The branches exclude each other, so text with several markers takes the kind tested first.
    if (t.contains(QStringLiteral("is prohibited unless the server address is a private IP or domain"))) {
        result.Kind = CoreStartupFailureKind::PlaintextProxy;
    } else if (t.contains(cipherMarker)) {
        result.Kind = CoreStartupFailureKind::UnknownCipher;
        // An unnamed cipher gives an empty Detail rather than none.
        result.Detail = ValueAfter(t, cipherMarker).value_or(QString());
    } else if (t.contains(QStringLiteral("failed to check code "))) {
        NullableString rule = ValueAfter(t, QStringLiteral("illegal domain rule: "));
        if (!rule)
            rule = ValueAfter(t, QStringLiteral("illegal ip rule: "));
        result.Detail = rule;
        // A failed check that names neither a domain nor an ip rule is left unclassified.
        result.Kind = rule ? CoreStartupFailureKind::MissingGeoCategory : CoreStartupFailureKind::None;
    }
    return result;
}
