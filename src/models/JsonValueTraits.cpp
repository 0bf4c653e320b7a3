#include "models/JsonValueTraits.h"

namespace {

const char* KindName(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        return "null";
    case JsonValue::Type::Bool:
        return "a boolean";
    case JsonValue::Type::Number:
        return "a number";
    case JsonValue::Type::String:
        return "a string";
    case JsonValue::Type::Array:
        return "an array";
    case JsonValue::Type::Object:
        return "an object";
    }
    return "a value";
}

} // namespace

QString JsonValueErrors::Expected(const char* what, const JsonValue& got)
{
    QString text = QStringLiteral("expected %1, found %2").arg(QLatin1StringView(what), QLatin1StringView(KindName(got)));
    if (got.isNumber())
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(got.numberText()));
    return text;
}

bool JsonValueTraits<DateTimeOffset>::Read(const JsonValue& v, DateTimeOffset& out, QString& error)
{
    if (const QString* s = v.stringPtr()) {
        if (std::optional<DateTimeOffset> t = DateTimeOffset::Parse(*s)) {
            out = *t;
            return true;
        }
        error = QStringLiteral("not an ISO 8601 date-time: \"%1\"").arg(*s);
        return false;
    }
    error = JsonValueErrors::Expected("a date-time string", v);
    return false;
}

void JsonValueTraits<DateTimeOffset>::Write(JsonWriter& w, const DateTimeOffset& t)
{
    w.value(t.ToString());
}

void JsonValueTraits<JsonObject>::Write(JsonWriter& w, const JsonObject& o)
{
    w.value(JsonValue(o));
}
