#pragma once

#include <QString>

#include <optional>

// Outcome of reading a stored value: an object, no object (the text was a top-level
// JSON null), or a failure with its description. A failure never carries a partly
// filled object.
template <class T>
struct JsonReadResult
{
    std::optional<T> Value; // no value for a top-level null or a failure
    QString Error;          // empty unless the read failed

    bool Ok() const { return Error.isEmpty(); }
    bool IsNull() const { return Ok() && !Value.has_value(); }
};
