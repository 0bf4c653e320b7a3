#pragma once

#include <QString>

#include <optional>

// A text that may be null. Qt treats a null and an empty QString as equal, but
// the stored files and the rules built on them tell the two apart.
using NullableString = std::optional<QString>;
