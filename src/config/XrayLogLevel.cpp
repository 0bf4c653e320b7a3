/*
 * Passes the accepted levels through; "error" and "Info" both become "warning".
 */
#include "config/XrayLogLevel.h"

QString XrayLogLevel::Normalize(const NullableString& level)
{
    if (level && (*level == u"debug" || *level == u"info" || *level == u"warning"))
        return *level;
    return QStringLiteral("warning");
}
