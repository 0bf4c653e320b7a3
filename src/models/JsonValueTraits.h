#pragma once

#include "models/JsonMember.h"
#include "util/DateTimeOffset.h"
#include "util/JsonValue.h"
#include "util/JsonWriter.h"
#include "util/NullableString.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

// How each member type of a stored record is read from and written to JSON.
//
// Reading follows the stored-file rules: bool only from true/false; integers only from
// integer numbers in range (no fraction, no exponent); null fails for every
// non-optional bool, number and date-time; a text, list, record or JSON object reads
// null as null (or, for an optional, as no value); any other kind of value fails.
// Writing leaves out members whose value is null (IsNull).

// Specialised by every record type with its member table (see JsonMember.h); the
// empty primary template marks a type that is not a record.
template <class T>
struct JsonRecordTable
{
};

template <class T>
concept JsonRecord = requires {
    { JsonRecordTable<T>::Members() } -> std::convertible_to<std::span<const JsonMember<T>>>;
};

template <class V>
struct JsonValueTraits;

namespace JsonValueErrors {
// Failure texts of the conversions; "what" names the expected JSON kind.
QString Expected(const char* what, const JsonValue& got);
} // namespace JsonValueErrors

template <>
struct JsonValueTraits<bool>
{
    static bool Read(const JsonValue& v, bool& out, QString& error)
    {
        if (!v.isBool()) {
            error = JsonValueErrors::Expected("true or false", v);
            return false;
        }
        out = v.toBool();
        return true;
    }
    static bool IsNull(bool) { return false; }
    static void Write(JsonWriter& w, bool b) { w.value(b); }
};

template <>
struct JsonValueTraits<int>
{
    static bool Read(const JsonValue& v, int& out, QString& error)
    {
        std::optional<qint32> n;
        if (v.isNumber())
            n = v.toInt32();
        if (!n) {
            error = JsonValueErrors::Expected("an integer number within the int32 range", v);
            return false;
        }
        out = *n;
        return true;
    }
    static bool IsNull(int) { return false; }
    static void Write(JsonWriter& w, int n) { w.value(qint64(n)); }
};

template <>
struct JsonValueTraits<qint64>
{
    static bool Read(const JsonValue& v, qint64& out, QString& error)
    {
        std::optional<qint64> n;
        if (v.isNumber())
            n = v.toInt64();
        if (!n) {
            error = JsonValueErrors::Expected("an integer number within the int64 range", v);
            return false;
        }
        out = *n;
        return true;
    }
    static bool IsNull(qint64) { return false; }
    static void Write(JsonWriter& w, qint64 n) { w.value(n); }
};

// A text that is never null in memory (elements of a rule's value list): null reads
// as the empty text.
template <>
struct JsonValueTraits<QString>
{
    static bool Read(const JsonValue& v, QString& out, QString& error)
    {
        if (const QString* s = v.stringPtr()) {
            out = *s;
            return true;
        }
        if (v.isNull()) {
            out = QString();
            return true;
        }
        error = JsonValueErrors::Expected("a string", v);
        return false;
    }
    static bool IsNull(const QString&) { return false; }
    static void Write(JsonWriter& w, const QString& s) { w.value(QStringView(s)); }
};

template <>
struct JsonValueTraits<NullableString>
{
    static bool Read(const JsonValue& v, NullableString& out, QString& error)
    {
        if (const QString* s = v.stringPtr()) {
            out = *s;
            return true;
        }
        if (v.isNull()) {
            out.reset();
            return true;
        }
        error = JsonValueErrors::Expected("a string or null", v);
        return false;
    }
    static bool IsNull(const NullableString& s) { return !s.has_value(); }
    static void Write(JsonWriter& w, const NullableString& s)
    {
        if (s)
            w.value(QStringView(*s));
        else
            w.nullValue();
    }
};

template <>
struct JsonValueTraits<DateTimeOffset>
{
    static bool Read(const JsonValue& v, DateTimeOffset& out, QString& error);
    static bool IsNull(const DateTimeOffset&) { return false; }
    static void Write(JsonWriter& w, const DateTimeOffset& t);
};

template <>
struct JsonValueTraits<JsonObject>
{
    static bool Read(const JsonValue& v, JsonObject& out, QString& error)
    {
        if (const JsonObject* o = v.objectPtr()) {
            out = *o;
            return true;
        }
        error = JsonValueErrors::Expected("an object", v);
        return false;
    }
    static bool IsNull(const JsonObject&) { return false; }
    static void Write(JsonWriter& w, const JsonObject& o);
};

// Optional values: null reads as no value and is left out when writing.
template <class V>
struct JsonValueTraits<std::optional<V>>
{
    static bool Read(const JsonValue& v, std::optional<V>& out, QString& error)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        V value{};
        if (!JsonValueTraits<V>::Read(v, value, error))
            return false;
        out = std::move(value);
        return true;
    }
    static bool IsNull(const std::optional<V>& v) { return !v.has_value(); }
    static void Write(JsonWriter& w, const std::optional<V>& v)
    {
        if (v)
            JsonValueTraits<V>::Write(w, *v);
        else
            w.nullValue();
    }
};

// Reading and writing a record through its member table (defined below).
template <JsonRecord R>
bool JsonReadRecordObject(const JsonValue& v, R& record, QString& error);
template <JsonRecord R>
void JsonWriteRecordObject(JsonWriter& w, const R& record);

// Records held by value: a JSON object read into a record made by its constructor.
template <JsonRecord R>
struct JsonValueTraits<R>
{
    static bool Read(const JsonValue& v, R& out, QString& error) { return JsonReadRecordObject(v, out, error); }
    static bool IsNull(const R&) { return false; }
    static void Write(JsonWriter& w, const R& record) { JsonWriteRecordObject(w, record); }
};

// Records shared by reference: null reads as no object.
template <JsonRecord R>
struct JsonValueTraits<std::shared_ptr<R>>
{
    static bool Read(const JsonValue& v, std::shared_ptr<R>& out, QString& error)
    {
        if (v.isNull()) {
            out.reset();
            return true;
        }
        std::shared_ptr<R> record;
        // A table may make the object for reading itself, and finish it afterwards
        // (for example to draw an identity only when the text brought none).
        if constexpr (requires { JsonRecordTable<R>::CreateForReading(); })
            record = JsonRecordTable<R>::CreateForReading();
        else
            record = std::make_shared<R>();
        if (!JsonValueTraits<R>::Read(v, *record, error))
            return false;
        if constexpr (requires { JsonRecordTable<R>::FinishReading(*record); })
            JsonRecordTable<R>::FinishReading(*record);
        out = std::move(record);
        return true;
    }
    static bool IsNull(const std::shared_ptr<R>& p) { return !p; }
    static void Write(JsonWriter& w, const std::shared_ptr<R>& p)
    {
        if (p)
            JsonValueTraits<R>::Write(w, *p);
        else
            w.nullValue();
    }
};

// Lists: a JSON array read element by element into a new list. A null element of a
// list of records has no place in the program's lists (every user of a server, rule
// or subscription list expects an object), so it is dropped on reading.
template <class E>
struct JsonValueTraits<QList<E>>
{
    static constexpr bool DropsNullElements =
        JsonRecord<E> || requires(E e) { requires JsonRecord<typename E::element_type>; };

    static bool Read(const JsonValue& v, QList<E>& out, QString& error)
    {
        const JsonArray* a = v.arrayPtr();
        if (!a) {
            error = JsonValueErrors::Expected("an array", v);
            return false;
        }
        QList<E> list;
        list.reserve(a->size());
        for (qsizetype i = 0; i < a->size(); ++i) {
            const JsonValue& item = a->at(i);
            if constexpr (DropsNullElements) {
                if (item.isNull())
                    continue;
            }
            E element{};
            if (!JsonValueTraits<E>::Read(item, element, error)) {
                error = QStringLiteral("[%1]%2").arg(i).arg(error.startsWith(u'[') || error.startsWith(u'.')
                                                                ? error
                                                                : QStringLiteral(": ") + error);
                return false;
            }
            list.append(std::move(element));
        }
        out = std::move(list);
        return true;
    }
    static bool IsNull(const QList<E>&) { return false; }
    static void Write(JsonWriter& w, const QList<E>& list)
    {
        w.beginArray();
        for (const E& e : list) {
            if (JsonValueTraits<E>::IsNull(e))
                w.nullValue();
            else
                JsonValueTraits<E>::Write(w, e);
        }
        w.endArray();
    }
};

// Reading and writing a record through its member table.
class JsonRecordCodec
{
public:
    template <JsonRecord R>
    static bool ReadObject(const JsonValue& v, R& record, QString& error)
    {
        const JsonObject* o = v.objectPtr();
        if (!o) {
            error = JsonValueErrors::Expected("an object", v);
            return false;
        }
        const std::span<const JsonMember<R>> rows = JsonRecordTable<R>::Members();
        const size_t rowCount = rows.size();
        size_t next = 0; // keys usually come in table order: try the next row first
        for (qsizetype i = 0; i < o->size(); ++i) {
            const QString& key = o->keyAt(i);
            const JsonMember<R>* row = nullptr;
            if (next < rowCount && rows[next].Key == key) {
                row = &rows[next];
            } else {
                for (size_t r = 0; r < rowCount; ++r) {
                    if (rows[r].Key == key) {
                        row = &rows[r];
                        break;
                    }
                }
            }
            if (!row || !row->Read)
                continue; // unknown keys and members that are not stored are skipped
            next = size_t(row - rows.data()) + 1;
            if (!row->Read(record, o->valueAt(i), error)) {
                error = QStringLiteral(".%1%2").arg(key, error.startsWith(u'[') || error.startsWith(u'.')
                                                             ? error
                                                             : QStringLiteral(": ") + error);
                return false;
            }
        }
        return true;
    }

    template <JsonRecord R>
    static void WriteObject(JsonWriter& w, const R& record)
    {
        w.beginObject();
        for (const JsonMember<R>& row : JsonRecordTable<R>::Members()) {
            if (row.Write)
                row.Write(record, w, row.Key);
        }
        w.endObject();
    }
};

template <JsonRecord R>
bool JsonReadRecordObject(const JsonValue& v, R& record, QString& error)
{
    return JsonRecordCodec::ReadObject(v, record, error);
}

template <JsonRecord R>
void JsonWriteRecordObject(JsonWriter& w, const R& record)
{
    JsonRecordCodec::WriteObject(w, record);
}

