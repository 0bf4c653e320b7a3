#pragma once

#include "util/NullableString.h"

#include <QStringList>

// Turns the match values of a custom routing rule, as the user types them (one per
// line), into the rule's value list.
class CustomRuleValueParser
{
public:
    // Split at every CR and LF, each piece trimmed, empty pieces and pieces equal to an
    // earlier kept one ignoring ASCII case dropped; first occurrences keep their case.
    // Null, empty or blank text gives an empty list.
    static QStringList Parse(const NullableString& text);
};
