/*
 * Normalize filters through IsEnabled, so both accept the same modes.
 */
#include "links/LogMaskAddress.h"

bool LogMaskAddress::IsEnabled(const NullableString& mode)
{
    // Null must be ruled out before mode is dereferenced.
    return mode && (*mode == QLatin1String("quarter") || *mode == QLatin1String("half") || *mode == QLatin1String("full"));
}

QString LogMaskAddress::Normalize(const NullableString& mode)
{
    return IsEnabled(mode) ? *mode : QString();
}
