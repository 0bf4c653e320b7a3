/*
 * Cuts the text into lines in one pass and keeps each new piece in order.
 */
#include "models/CustomRuleValueParser.h"

#include "util/TextRules.h"

QStringList CustomRuleValueParser::Parse(const NullableString& text)
{
    QStringList values;
    if (TextRules::IsNullOrWhiteSpace(text))
        return values;
    const QStringView all(*text);
    qsizetype start = 0;
    const qsizetype n = all.size();
    // Running up to n itself cuts off the last line, which may have no line end.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && all[i] != u'\r' && all[i] != u'\n')
            continue;
        const QString piece = TextRules::Trim(all.mid(start, i - start));
        start = i + 1;
        // CR LF cuts twice: in "a\r\nb" the piece between the two is empty.
        if (piece.isEmpty())
            continue;
        bool seen = false;
        for (const QString& kept : values) {
            if (TextRules::EqualsIgnoreCase(kept, piece)) {
                seen = true;
                break;
            }
        }
        if (!seen)
            values.append(piece);
    }
    return values;
}
