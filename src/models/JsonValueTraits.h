#pragma once

#include "models/JsonMember.h"
#include "util/DateTimeOffset.h"
#include "util/JsonReader.h"
#include "util/JsonValue.h"
#include "util/JsonWriter.h"
#include "util/NullableString.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <concepts>
#include <limits>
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
//
// The rules are written once, against a read position ("source"): JsonTextSource
// reads straight from JSON text through a JsonReader (every file read), and
// JsonDocumentSource walks an already parsed document. Both offer:
//   kind(), boolValue(), numberText(), string(), takeString(), takeObject(JsonObject&),
//   members(match, read), elements(read), sizeHint().

// Specialised by every record type with its member table (see JsonMember.h); the
// empty primary template marks a type that is not a record.
template <class T>
struct JsonRecordTable
{};

template <class T>
concept JsonRecord = requires
{
    {
        JsonRecordTable<T>::Members()
        } -> std::convertible_to<std::span<const JsonMember<T>>>;
};

template <class V>
struct JsonValueTraits;

// The JSON kind of the value at a read position; Invalid when the text is broken there.
enum class JsonKind
{
    Null,
    Bool,
    Number,
    String,
    Array,
    Object,
    Invalid
};

namespace JsonValueErrors {
// Failure text of a conversion; "what" names the expected JSON kind.
QString Expected(const char* what, JsonKind got, QByteArrayView numberText);

template <class S>
QString Expected(const char* what, const S& source)
{
    return Expected(what, source.kind(), source.kind() == JsonKind::Number ? source.numberText() : QByteArrayView());
}

// The path of a failure inside a container: ".Key" or "[3]" before the inner text.
QString Nest(const QString& step, const QString& inner);
} // namespace JsonValueErrors

// Reads from JSON text. The reader's current token is the first token of the value
// being converted; a conversion leaves it on the value's last token.
class JsonTextSource
{
public:
    explicit JsonTextSource(JsonReader& reader) : m_reader(reader) {}

    JsonKind kind() const
    {
        switch (m_reader.token()) {
        case JsonReader::Token::Null:
            return JsonKind::Null;
        case JsonReader::Token::True:
        case JsonReader::Token::False:
            return JsonKind::Bool;
        case JsonReader::Token::Number:
            return JsonKind::Number;
        case JsonReader::Token::String:
            return JsonKind::String;
        case JsonReader::Token::BeginArray:
            return JsonKind::Array;
        case JsonReader::Token::BeginObject:
            return JsonKind::Object;
        default:
            return JsonKind::Invalid;
        }
    }
    bool boolValue() const { return m_reader.token() == JsonReader::Token::True; }
    QByteArrayView numberText() const { return m_reader.numberText(); }
    const QString& string() const { return m_reader.string(); }
    QString takeString() { return m_reader.takeString(); }
    // On an object: the whole object as a document.
    bool takeObject(JsonObject& out)
    {
        std::optional<JsonValue> v = m_reader.readValue();
        JsonObject* o = v ? v->objectPtr() : nullptr;
        if (!o)
            return false;
        out = std::move(*o);
        return true;
    }

    // On an object: for each key, match(key) gives the row that reads it (null:
    // skipped with its value); read(row) then converts the value. Keys come in
    // document order, a repeated key included, so its later value ends up kept.
    template <class Match, class Read>
    bool members(Match&& match, Read&& read)
    {
        for (;;) {
            const JsonReader::Token t = m_reader.next();
            if (t == JsonReader::Token::EndObject)
                return true;
            if (t != JsonReader::Token::Key)
                return false;
            const auto row = match(m_reader.string());
            if (!row) {
                if (!m_reader.skipValue())
                    return false;
                continue;
            }
            if (m_reader.next() == JsonReader::Token::Error || !read(row))
                return false;
        }
    }

    // On an array: read(index) converts each element in turn.
    template <class Read>
    bool elements(Read&& read)
    {
        for (qsizetype i = 0;; ++i) {
            const JsonReader::Token t = m_reader.next();
            if (t == JsonReader::Token::EndArray)
                return true;
            if (t == JsonReader::Token::Error || !read(i))
                return false;
        }
    }
    qsizetype sizeHint() const { return 0; }

private:
    JsonReader& m_reader;
};

// Walks a parsed document (repeated keys were already merged by the parser).
class JsonDocumentSource
{
public:
    explicit JsonDocumentSource(const JsonValue& value) : m_value(&value) {}

    JsonKind kind() const { return JsonKind(int(m_value->type())); }
    bool boolValue() const { return m_value->toBool(); }
    QByteArrayView numberText() const { return m_value->numberTextView(); }
    const QString& string() const { return *m_value->stringPtr(); }
    QString takeString() const { return *m_value->stringPtr(); }
    bool takeObject(JsonObject& out) const
    {
        const JsonObject* o = m_value->objectPtr();
        if (!o)
            return false;
        out = *o;
        return true;
    }

    template <class Match, class Read>
    bool members(Match&& match, Read&& read)
    {
        const JsonValue* self = m_value;
        const JsonObject& o = *self->objectPtr();
        for (qsizetype i = 0; i < o.size(); ++i) {
            const auto row = match(o.keyAt(i));
            if (!row)
                continue;
            m_value = &o.valueAt(i);
            const bool ok = read(row);
            m_value = self;
            if (!ok)
                return false;
        }
        return true;
    }

    template <class Read>
    bool elements(Read&& read)
    {
        const JsonValue* self = m_value;
        const JsonArray& a = *self->arrayPtr();
        for (qsizetype i = 0; i < a.size(); ++i) {
            m_value = &a.at(i);
            const bool ok = read(i);
            m_value = self;
            if (!ok)
                return false;
        }
        return true;
    }
    qsizetype sizeHint() const { return m_value->arrayPtr() ? m_value->arrayPtr()->size() : 0; }

private:
    const JsonValue* m_value;
};

// Every trait converts from either source with ReadFrom; Read(const JsonValue&)
// is the document form of the same conversion.
template <class Traits, class V>
struct JsonDocumentRead
{
    static bool Read(const JsonValue& v, V& out, QString& error)
    {
        JsonDocumentSource source(v);
        return Traits::ReadFrom(source, out, error);
    }
};

template <>
struct JsonValueTraits<bool> : JsonDocumentRead<JsonValueTraits<bool>, bool>
{
    template <class S>
    static bool ReadFrom(S& s, bool& out, QString& error)
    {
        if (s.kind() != JsonKind::Bool) {
            error = JsonValueErrors::Expected("true or false", s);
            return false;
        }
        out = s.boolValue();
        return true;
    }
    static bool IsNull(bool) { return false; }
    static void Write(JsonWriter& w, bool b) { w.value(b); }
};

template <>
struct JsonValueTraits<int> : JsonDocumentRead<JsonValueTraits<int>, int>
{
    template <class S>
    static bool ReadFrom(S& s, int& out, QString& error)
    {
        std::optional<qint64> n;
        if (s.kind() == JsonKind::Number)
            n = JsonValue::integerFromNumberText(s.numberText());
        if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max()) {
            error = JsonValueErrors::Expected("an integer number within the int32 range", s);
            return false;
        }
        out = int(*n);
        return true;
    }
    static bool IsNull(int) { return false; }
    static void Write(JsonWriter& w, int n) { w.value(qint64(n)); }
};

template <>
struct JsonValueTraits<qint64> : JsonDocumentRead<JsonValueTraits<qint64>, qint64>
{
    template <class S>
    static bool ReadFrom(S& s, qint64& out, QString& error)
    {
        std::optional<qint64> n;
        if (s.kind() == JsonKind::Number)
            n = JsonValue::integerFromNumberText(s.numberText());
        if (!n) {
            error = JsonValueErrors::Expected("an integer number within the int64 range", s);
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
struct JsonValueTraits<QString> : JsonDocumentRead<JsonValueTraits<QString>, QString>
{
    template <class S>
    static bool ReadFrom(S& s, QString& out, QString& error)
    {
        switch (s.kind()) {
        case JsonKind::String:
            out = s.takeString();
            return true;
        case JsonKind::Null:
            out = QString();
            return true;
        default:
            error = JsonValueErrors::Expected("a string", s);
            return false;
        }
    }
    static bool IsNull(const QString&) { return false; }
    static void Write(JsonWriter& w, const QString& s) { w.value(QStringView(s)); }
};

template <>
struct JsonValueTraits<NullableString> : JsonDocumentRead<JsonValueTraits<NullableString>, NullableString>
{
    template <class S>
    static bool ReadFrom(S& s, NullableString& out, QString& error)
    {
        switch (s.kind()) {
        case JsonKind::String:
            out = s.takeString();
            return true;
        case JsonKind::Null:
            out.reset();
            return true;
        default:
            error = JsonValueErrors::Expected("a string or null", s);
            return false;
        }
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
struct JsonValueTraits<DateTimeOffset> : JsonDocumentRead<JsonValueTraits<DateTimeOffset>, DateTimeOffset>
{
    template <class S>
    static bool ReadFrom(S& s, DateTimeOffset& out, QString& error)
    {
        if (s.kind() != JsonKind::String) {
            error = JsonValueErrors::Expected("a date-time string", s);
            return false;
        }
        return FromText(s.string(), out, error);
    }
    static bool IsNull(const DateTimeOffset&) { return false; }
    static void Write(JsonWriter& w, const DateTimeOffset& t);

private:
    static bool FromText(const QString& text, DateTimeOffset& out, QString& error);
};

template <>
struct JsonValueTraits<JsonObject> : JsonDocumentRead<JsonValueTraits<JsonObject>, JsonObject>
{
    template <class S>
    static bool ReadFrom(S& s, JsonObject& out, QString& error)
    {
        if (s.kind() != JsonKind::Object) {
            error = JsonValueErrors::Expected("an object", s);
            return false;
        }
        return s.takeObject(out);
    }
    static bool IsNull(const JsonObject&) { return false; }
    static void Write(JsonWriter& w, const JsonObject& o);
};

// Optional values: null reads as no value and is left out when writing.
template <class V>
struct JsonValueTraits<std::optional<V>> : JsonDocumentRead<JsonValueTraits<std::optional<V>>, std::optional<V>>
{
    template <class S>
    static bool ReadFrom(S& s, std::optional<V>& out, QString& error)
    {
        if (s.kind() == JsonKind::Null) {
            out.reset();
            return true;
        }
        V value{};
        if (!JsonValueTraits<V>::ReadFrom(s, value, error))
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
template <JsonRecord R, class S>
bool JsonReadRecordObject(S& source, R& record, QString& error);
template <JsonRecord R>
void JsonWriteRecordObject(JsonWriter& w, const R& record);

// Records held by value: a JSON object read into a record made by its constructor.
template <JsonRecord R>
struct JsonValueTraits<R> : JsonDocumentRead<JsonValueTraits<R>, R>
{
    template <class S>
    static bool ReadFrom(S& s, R& out, QString& error)
    {
        return JsonReadRecordObject(s, out, error);
    }
    static bool IsNull(const R&) { return false; }
    static void Write(JsonWriter& w, const R& record) { JsonWriteRecordObject(w, record); }
};

// Records shared by reference: null reads as no object.
template <JsonRecord R>
struct JsonValueTraits<std::shared_ptr<R>> : JsonDocumentRead<JsonValueTraits<std::shared_ptr<R>>, std::shared_ptr<R>>
{
    template <class S>
    static bool ReadFrom(S& s, std::shared_ptr<R>& out, QString& error)
    {
        if (s.kind() == JsonKind::Null) {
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
        if (!JsonValueTraits<R>::ReadFrom(s, *record, error))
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
struct JsonValueTraits<QList<E>> : JsonDocumentRead<JsonValueTraits<QList<E>>, QList<E>>
{
    static constexpr bool DropsNullElements = JsonRecord<E> || requires(E e) { requires JsonRecord<typename E::element_type>; };

    template <class S>
    static bool ReadFrom(S& s, QList<E>& out, QString& error)
    {
        if (s.kind() != JsonKind::Array) {
            error = JsonValueErrors::Expected("an array", s);
            return false;
        }
        QList<E> list;
        list.reserve(s.sizeHint());
        const bool ok = s.elements([&](qsizetype i) {
            if constexpr (DropsNullElements) {
                if (s.kind() == JsonKind::Null)
                    return true;
            }
            E element{};
            if (!JsonValueTraits<E>::ReadFrom(s, element, error)) {
                error = JsonValueErrors::Nest(QStringLiteral("[%1]").arg(i), error);
                return false;
            }
            list.append(std::move(element));
            return true;
        });
        if (!ok)
            return false;
        out = std::move(list);
        return true;
    }
    static bool IsNull(const QList<E>&) { return false; }
    static void Write(JsonWriter& w, const QList<E>& list)
    {
        // A long list (a whole server list) is sized from its first elements:
        // elements of one list are alike, and growing the text step by step
        // would copy it and fault it in again at each step.
        constexpr qsizetype Sample = 16;
        const qsizetype n = list.size();
        w.beginArray();
        const qsizetype start = w.writtenSize();
        for (qsizetype i = 0; i < n; ++i) {
            if (i == Sample && n > 4 * Sample) {
                const qsizetype perElement = (w.writtenSize() - start) / Sample;
                const qsizetype rest = perElement * (n - Sample);
                w.expectMore(rest + rest / 8 + 256);
            }
            const E& e = list[i];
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
    template <JsonRecord R, class S>
    static bool ReadObject(S& s, R& record, QString& error)
    {
        if (s.kind() != JsonKind::Object) {
            error = JsonValueErrors::Expected("an object", s);
            return false;
        }
        const std::span<const JsonMember<R>> rows = JsonRecordTable<R>::Members();
        const size_t rowCount = rows.size();
        size_t next = 0; // keys usually come in table order: try the next row first
        // Lengths first: Qt compares Latin-1 with UTF-16 text character by character.
        auto same = [](QLatin1StringView rowKey, const QString& key) { return rowKey.size() == key.size() && rowKey == key; };
        auto match = [&](const QString& key) -> const JsonMember<R>* {
            const JsonMember<R>* row = nullptr;
            if (next < rowCount && same(rows[next].Key, key)) {
                row = &rows[next];
            } else {
                for (size_t r = 0; r < rowCount; ++r) {
                    if (same(rows[r].Key, key)) {
                        row = &rows[r];
                        break;
                    }
                }
            }
            if (!row || !row->Reads())
                return nullptr; // unknown keys and members that are not stored are skipped
            next = size_t(row - rows.data()) + 1;
            return row;
        };
        auto read = [&](const JsonMember<R>* row) {
            if (row->Read(record, s, error))
                return true;
            error = JsonValueErrors::Nest(QLatin1Char('.') + row->Key, error);
            return false;
        };
        return s.members(match, read);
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

template <JsonRecord R, class S>
bool JsonReadRecordObject(S& source, R& record, QString& error)
{
    return JsonRecordCodec::ReadObject(source, record, error);
}

template <JsonRecord R>
void JsonWriteRecordObject(JsonWriter& w, const R& record)
{
    JsonRecordCodec::WriteObject(w, record);
}
