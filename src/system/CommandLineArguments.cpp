/*
 * Splits the text in two phases: the program path is read first without escapes, then a loop
 * handles the rest with a quote count and the length of the current backslash run. Backslashes are
 * appended as they come and cut back once a quote shows that they were escapes.
 */
#include "system/CommandLineArguments.h"

#include "util/TextRules.h"

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The program-path token ends at white space in the C sense.
bool IsSpace(QChar c)
{
    return IsBlank(c) || c == QLatin1Char('\n') || c == QLatin1Char('\v') || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

} // namespace

QStringList CommandLineArguments::Split(const NullableString& commandLine)
{
    QStringList arguments;
    if (TextRules::IsNullOrWhiteSpace(commandLine))
        return arguments;
    const QString& s = *commandLine;
    const qsizetype n = s.size();
    qsizetype i = 0;

    QString current;
    // Index 0 exists because empty and blank text returned above.
    if (s[0] == QLatin1Char('"')) {
        ++i;
        while (i < n && s[i] != QLatin1Char('"'))
            current.append(s[i++]);
        if (i < n)
            ++i; // the closing quote
    } else {
        while (i < n && !IsSpace(s[i]))
            current.append(s[i++]);
    }
    arguments.append(current);
    current.clear();

    // No blank is required here: "a"b gives the arguments a and b, since the closing quote already
    // ended the path.
    while (i < n && IsBlank(s[i]))
        ++i;
    if (i >= n)
        return arguments;

    int quoteCount = 0;
    int backslashes = 0;
    while (i < n) {
        const QChar c = s[i];
        // A count of 0 means outside quotes. Trailing blanks return below without adding an empty
        // argument.
        if (IsBlank(c) && quoteCount == 0) {
            arguments.append(current);
            current.clear();
            backslashes = 0;
            while (i < n && IsBlank(s[i]))
                ++i;
            if (i >= n)
                return arguments;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            current.append(c);
            ++backslashes;
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            if ((backslashes & 1) == 0) {
                // 2n backslashes: n of them stay, the quote toggles quoting.
                current.chop(backslashes / 2);
                ++quoteCount;
            } else {
                // 2n+1 backslashes: n stay, followed by a literal quote.
                current.chop(backslashes / 2 + 1);
                current.append(QLatin1Char('"'));
            }
            ++i;
            backslashes = 0;
            // Quotes that follow directly are counted as one run. An opening quote followed by two
            // more reaches 3, which appends one literal quote and leaves quoting; a count of 2 is
            // a closed pair and goes back to 0.
            while (i < n && s[i] == QLatin1Char('"')) {
                if (++quoteCount == 3) {
                    current.append(QLatin1Char('"'));
                    quoteCount = 0;
                }
                ++i;
            }
            if (quoteCount == 2)
                quoteCount = 0;
            continue;
        }
        current.append(c);
        backslashes = 0;
        ++i;
    }
    arguments.append(current);
    return arguments;
}
