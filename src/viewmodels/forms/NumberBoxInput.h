#pragma once

#include <QStringView>

#include <optional>

// The rules of a number entry field: what a typed text leaves in it and how its
// value becomes an integer. No value stands for an emptied field.
class NumberBoxInput
{
public:
    // The field's value after the user typed `text`: a blank text empties it, a
    // text that is no number leaves the previous value, and a number outside
    // [minimum, maximum] is brought to the nearer bound.
    static std::optional<double> Commit(QStringView text, std::optional<double> previous, double minimum, double maximum);
    // Cut toward zero; values beyond the int range become its nearer end; an
    // empty field gives `empty`.
    static int ToInt(std::optional<double> value, int empty = 0);
};
