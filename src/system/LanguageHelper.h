#pragma once

#include "system/LanguageInfo.h"
#include "util/NullableString.h"

#include <QList>

// The UI language choices of the settings page and the start-up override.
class LanguageHelper
{
public:
    // Follow the system, Simplified Chinese, English, in this order.
    static const QList<LanguageInfo>& Options();

    // The option's own spelling of a tag matched without regard to ASCII case
    // ("ZH-cn" gives "zh-CN"); null for null, empty or unknown tags.
    static NullableString Normalize(const NullableString& tag);
    // Index of the matching option; 0 (follow the system) when nothing matches.
    static int IndexOf(const NullableString& tag);
    // Tag of the option at index; null for index 0 and for indexes out of range.
    static NullableString TagAt(int index);
    // Makes the normalised tag the preferred UI language of the process (the
    // empty override lets the system's languages decide). Must run before the
    // first text is looked up; later calls do not change the language in use.
    static void ApplyOverride(const NullableString& tag);
};
