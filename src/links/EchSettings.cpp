/*
 * Reduces free text to two known modes, so callers can compare with exact lower-case words.
 */
#include "links/EchSettings.h"

#include "util/TextRules.h"

QString EchSettings::NormalizeForceQuery(const std::optional<QString>& text)
{
    if (!text)
        return QString();
    const QString mode = TextRules::Trim(*text).toLower();
    if (mode == QLatin1String("half") || mode == QLatin1String("full"))
        return mode;
    return QString();
}
