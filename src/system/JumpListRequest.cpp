/*
 * Converts between a server id and the single command-line argument that carries it. Parse keeps
 * "no request" (nullopt) apart from "bad request" (an empty id), so a caller can tell the two
 * apart. ToArguments builds the text from the same prefix that Parse looks for.
 */
#include "system/JumpListRequest.h"

#include "models/InvalidOperationError.h"
#include "util/PercentEncoding.h"
#include "util/TextRules.h"

#include <algorithm>

namespace {
bool IsControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}
} // namespace

const QString JumpListRequest::Prefix = QStringLiteral("--connect-node=");

std::optional<JumpListRequest> JumpListRequest::Parse(const QStringList& arguments)
{
    QStringList matches;
    for (const QString& a : arguments) {
        if (a.size() >= Prefix.size() && TextRules::StartsWithIgnoreCase(a, Prefix))
            matches.append(a);
    }
    if (matches.isEmpty())
        return std::nullopt;
    // Two matching arguments are ambiguous: raw stays empty and the request counts as malformed.
    const QString raw = matches.size() == 1 ? matches.front().mid(Prefix.size()) : QString();
    // Length is checked before and after decoding: 600 times "%41" is 1800 characters and passes
    // here, but decodes to 600 and is cleared below.
    QString id = raw.size() > MaxRawLength ? QString() : PercentEncoding::Decode(raw);
    if (id.size() > MaxIdLength || std::any_of(id.begin(), id.end(), IsControl))
        id.clear();
    return JumpListRequest(NullableString(id));
}

QString JumpListRequest::ToArguments() const
{
    if (!ServerId)
        throw InvalidOperationError("A jump-list request needs a server id.");
    return Prefix + PercentEncoding::Encode(*ServerId);
}
