/*
 * Reduces mode text to one of a fixed set of lower-case names.
 */
#include "links/XhttpSettings.h"

#include "util/TextRules.h"

QString XhttpSettings::NormalizeMode(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    const QString mode = TextRules::Trim(*text).toLower();
    return Modes().contains(mode) ? mode : QString();
}

const QStringList& XhttpSettings::Modes()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QStringList modes
        = {QStringLiteral("auto"), QStringLiteral("packet-up"), QStringLiteral("stream-up"), QStringLiteral("stream-one")};
    return modes;
}
