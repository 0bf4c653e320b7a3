#include "links/SubscriptionParser.h"

#include "links/ClashConfigParser.h"
#include "links/NodeLinkParser.h"
#include "models/ServerEntry.h"
#include "util/TextRules.h"

#include <exception>

namespace {

constexpr QChar kByteOrderMark = QChar(0xFEFF);

QStringView WithoutLeadingByteOrderMarks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == kByteOrderMark)
        ++i;
    return text.mid(i);
}

QStringView TrimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && TextRules::IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && TextRules::IsWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool IsBase64Character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'+'
        || u == u'-' || u == u'/' || u == u'=' || u == u'_';
}

} // namespace

QList<std::shared_ptr<ServerEntry>> SubscriptionParser::Parse(const NullableString& body)
{
    QList<std::shared_ptr<ServerEntry>> entries;
    if (TextRules::IsNullOrWhiteSpace(body))
        return entries;

    const NullableString decoded = TryDecodeBase64Payload(*body);
    const QStringView text = WithoutLeadingByteOrderMarks(decoded ? QStringView(*decoded) : QStringView(*body));

    qsizetype start = 0;
    const qsizetype length = text.size();
    while (start < length) {
        qsizetype end = start;
        while (end < length && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        if (end > start) {
            const QStringView line = TrimmedView(text.mid(start, end - start));
            if (auto entry = NodeLinkParser::Parse(line.toString()))
                entries.append(std::move(entry));
        }
        start = end + 1;
    }
    if (!entries.isEmpty())
        return entries;

    // No line was a link: the body may be a Clash document. Whatever that reading
    // finds wrong (invalid YAML included) means the body held no servers.
    try {
        return ClashConfigParser::Parse(text.toString()).Nodes;
    } catch (const std::exception&) {
        return {};
    }
}

NullableString SubscriptionParser::TryDecodeBase64Payload(QStringView body)
{
    const QStringView trimmed = WithoutLeadingByteOrderMarks(TrimmedView(body));

    QString compact;
    compact.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (TextRules::IsWhiteSpace(c))
            continue;
        if (!IsBase64Character(c))
            return std::nullopt;
        compact.append(c);
    }
    if (compact.isEmpty())
        return std::nullopt;

    NullableString decoded = NodeLinkParser::TryBase64Decode(compact);
    if (!decoded || decoded->contains(QChar(0)))
        return std::nullopt;
    return decoded;
}
