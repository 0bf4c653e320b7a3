/*
 * Builds the failure texts of the JSON conversions and holds the date-time and object conversions
 * that need no template. The innermost failure supplies the text, and each enclosing list or
 * record puts its own step in front with Nest.
 */
#include "models/JsonValueTraits.h"

namespace {

const char* KindName(JsonKind kind)
{
    switch (kind) {
    case JsonKind::Null:
        return "null";
    case JsonKind::Bool:
        return "a boolean";
    case JsonKind::Number:
        return "a number";
    case JsonKind::String:
        return "a string";
    case JsonKind::Array:
        return "an array";
    case JsonKind::Object:
        return "an object";
    case JsonKind::Invalid:
        break;
    }
    return "invalid JSON";
}

} // namespace

QString JsonValueErrors::Expected(const char* what, JsonKind got, QByteArrayView numberText)
{
    QString text = QStringLiteral("expected %1, found %2").arg(QLatin1StringView(what), QLatin1StringView(KindName(got)));
    // A number can be refused for its range or fraction, so its kind alone would not explain the
    // failure.
    if (got == JsonKind::Number)
        text += QStringLiteral(" (%1)").arg(QString::fromUtf8(numberText));
    return text;
}

QString JsonValueErrors::Nest(const QString& step, const QString& inner)
{
    // A step already in front joins without a colon: "[3]: expected a string" inside ".ip" becomes
    // ".ip[3]: expected a string".
    if (inner.startsWith(u'.') || inner.startsWith(u'['))
        return step + inner;
    return step + QStringLiteral(": ") + inner;
}

bool JsonValueTraits<DateTimeOffset>::FromText(const QString& text, DateTimeOffset& out, QString& error)
{
    if (std::optional<DateTimeOffset> t = DateTimeOffset::Parse(text)) {
        out = *t;
        return true;
    }
    error = QStringLiteral("not an ISO 8601 date-time: \"%1\"").arg(text);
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
