/*
 * Commit decides what typed text leaves in a field, and ToInt converts that value when a form
 * reads it.
 */
#include "viewmodels/forms/NumberBoxInput.h"

#include "util/TextRules.h"

#include <cmath>
#include <limits>

std::optional<double> NumberBoxInput::Commit(QStringView text, std::optional<double> previous, double minimum, double maximum)
{
    if (TextRules::IsWhiteSpaceOnly(text))
        return std::nullopt;
    const std::optional<double> typed = TextRules::ParseDouble(text);
    if (!typed || std::isnan(*typed))
        return previous;
    if (*typed < minimum)
        return minimum;
    if (*typed > maximum)
        return maximum;
    return typed;
}

int NumberBoxInput::ToInt(std::optional<double> value, int empty)
{
    if (!value || std::isnan(*value))
        return empty;
    const double cut = std::trunc(*value);
    // The bounds are tested as doubles before the cast, because casting a double beyond the int
    // range is undefined; 8080.9 is cut to 8080 and -0.5 to 0.
    if (cut >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (cut <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(cut);
}
