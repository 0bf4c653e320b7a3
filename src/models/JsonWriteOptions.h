#pragma once

#include "util/JsonWriter.h"

// A set of options for writing a stored type. Both sets in use are indented by two
// spaces with CR LF line ends and leave null members out; they differ only in how
// text is escaped (see AppJsonSerializerContext).
struct JsonWriteOptions
{
    JsonStyle Style = JsonStyle::Storage;
};
