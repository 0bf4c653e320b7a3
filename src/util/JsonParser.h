#pragma once

#include "util/JsonValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct JsonParseOptions
{
    // Nesting deeper than this fails the parse.
    int maxDepth = 64;
    // When true a key that occurs twice in one object fails the parse; when false
    // the later value wins (the member keeps the position of the first occurrence).
    bool rejectDuplicateKeys = false;
};

struct JsonParseResult
{
    std::optional<JsonValue> value; // no value on failure
    QString error;                  // empty on success
    bool ok() const { return value.has_value(); }
};

// Strict JSON (RFC 8259): no comments, no trailing commas, no NaN/Infinity.
class JsonParser
{
public:
    static JsonParseResult parse(QByteArrayView utf8, const JsonParseOptions& options = {});
    static JsonParseResult parse(QStringView text, const JsonParseOptions& options = {});
};
