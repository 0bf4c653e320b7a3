/*
 * Turns free text into values that stay on one line of a desktop entry. An Exec value passes
 * through two layers: each argument is quoted on its own, the quoted parts are joined with blanks,
 * and the whole is then escaped like a string value. Control characters without an escape are
 * dropped from plain values, while any control character makes an Exec argument throw.
 */
#include "platform/DesktopEntryText.h"

namespace {
bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}
} // namespace

QString DesktopEntryText::EscapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // Readers ignore blanks after the equals sign, so a blank at index 0 needs the escape; later
    // ones stay as they are.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char(' ') && i == 0)
            out += QStringLiteral("\\s");
        else if (IsControl(c))
            continue;
        else
            out += c;
    }
    return out;
}

bool DesktopEntryText::HasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (IsControl(c))
            return true;
    }
    return false;
}

QString DesktopEntryText::QuoteExecArgument(const QString& argument)
{
    if (HasControlCharacters(argument)) {
        throw DesktopEntryError("'" + argument.toStdString()
                                + "' holds a control character and cannot be written into a desktop entry's Exec key");
    }
    QString out = QStringLiteral("\"");
    // A special character gets its prefix first and is then appended itself: 5%$x becomes
    // "5%%\$x".
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString DesktopEntryText::ExecValue(const QString& program, const QStringList& arguments)
{
    // The quoting rule applies first; the value escaping (which doubles the
    // backslashes the quoting added) is undone first when the entry is read.
    QStringList parts{QuoteExecArgument(program)};
    for (const QString& a : arguments)
        parts.append(QuoteExecArgument(a));
    // Quoting turns $ into \$ and this step makes it \\$; a single backslash in an argument ends
    // up as four.
    return EscapeValue(parts.join(QLatin1Char(' ')));
}

bool DesktopEntryText::IsValidIdentifier(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}
