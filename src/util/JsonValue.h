#pragma once

#include "util/JsonStorage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

// The ordered JSON document model used for every stored file, the core
// configuration and the option texts inside share links.
//
// Objects keep their keys in insertion order (document order after parsing):
// setting an existing key replaces its value in place, a new key is appended.
// Numbers keep their original text, so a document that is read and written
// again shows every number exactly as it came in.
//
// Values have value semantics (copies are deep); move them into containers
// when building large documents.

class JsonValue;

class JsonArray
{
public:
    JsonArray() = default;
    JsonArray(std::initializer_list<JsonValue> items);

    // Bodies that need the complete JsonValue follow its definition below.
    inline qsizetype size() const;
    bool isEmpty() const { return m_items.empty(); }
    const JsonValue& at(qsizetype i) const;
    JsonValue& operator[](qsizetype i);
    const JsonValue& operator[](qsizetype i) const { return at(i); }
    void append(JsonValue value);
    void insert(qsizetype i, JsonValue value);
    void removeAt(qsizetype i);
    inline void clear();
    inline void reserve(qsizetype n);

    const JsonValue* begin() const { return m_items.begin(); }
    const JsonValue* end() const { return m_items.end(); }
    JsonValue* begin() { return m_items.begin(); }
    JsonValue* end() { return m_items.end(); }

    bool operator==(const JsonArray& other) const;

private:
    friend class JsonReader;
    JsonStorage<JsonValue> m_items;
};

class JsonObject
{
public:
    // Special members are out of line: Member needs the complete JsonValue.
    JsonObject();
    ~JsonObject();
    JsonObject(const JsonObject& other);
    JsonObject(JsonObject&& other) noexcept;
    JsonObject& operator=(const JsonObject& other);
    JsonObject& operator=(JsonObject&& other) noexcept;

    inline qsizetype size() const;
    inline bool isEmpty() const;
    bool contains(QStringView key) const { return indexOf(key) >= 0; }
    // Index of the first member with that key (case-sensitive), or -1.
    qsizetype indexOf(QStringView key) const;
    inline const QString& keyAt(qsizetype i) const;
    const JsonValue& valueAt(qsizetype i) const;
    JsonValue& valueAt(qsizetype i);

    // The value of the key, or nullptr when absent.
    const JsonValue* find(QStringView key) const;
    JsonValue* find(QStringView key);
    // The value of the key, or a JSON null when absent.
    const JsonValue& value(QStringView key) const;

    // Replaces the value in place when the key exists, otherwise appends.
    void set(const QString& key, JsonValue value);
    // Appends without looking for an existing key: for callers that know the
    // key is new (the parser, builders writing fixed key lists).
    void appendMember(QString key, JsonValue value);
    bool remove(QStringView key);
    void clear();
    void reserve(qsizetype n);
    QStringList keys() const;

    bool operator==(const JsonObject& other) const;

private:
    friend class JsonReader;
    struct Member;
    JsonStorage<Member> m_members;
};

class JsonValue
{
public:
    enum class Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };

    JsonValue() = default; // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_data(b) {}
    JsonValue(int v);
    JsonValue(unsigned v);
    JsonValue(qint64 v);
    JsonValue(long v) : JsonValue(qint64(v)) {}
    JsonValue(double v); // shortest text that reads back to the same double
    JsonValue(const QString& s) : m_data(s) {}
    JsonValue(QString&& s) : m_data(std::move(s)) {}
    JsonValue(const char* s) : m_data(QString::fromUtf8(s)) {}
    JsonValue(QLatin1StringView s) : m_data(QString(s)) {}
    JsonValue(const std::optional<QString>& s); // nullopt gives JSON null
    JsonValue(JsonArray a) : m_data(std::move(a)) {}
    JsonValue(JsonObject o) : m_data(std::move(o)) {}

    // A number from its JSON text, kept as given (the text must be a valid JSON number).
    static JsonValue fromNumberText(QByteArrayView text);
    // The text a double is written with: the shortest digits that read back to
    // the same double, laid out like the .NET general format ("1.5", "1E+20",
    // "1E-05"). Non-finite values have no JSON form and give "null".
    static QByteArray doubleText(double v);
    // The integer a JSON number's text stands for when it has no fraction or
    // exponent and fits in 64 bits (the rule of toInt64, for readers that have
    // only the text).
    static std::optional<qint64> integerFromNumberText(QByteArrayView text);

    Type type() const { return Type(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    bool toBool(bool fallback = false) const;
    // The number's original text (empty for non-numbers).
    QByteArray numberText() const;
    QByteArrayView numberTextView() const;
    // Integer value when the number is written without fraction or exponent and fits.
    std::optional<qint64> toInt64() const;
    std::optional<qint32> toInt32() const;
    double toDouble(double fallback = 0) const;
    // The string value (empty for non-strings).
    QString toString() const;
    const QString* stringPtr() const { return std::get_if<QString>(&m_data); }

    const JsonArray& toArray() const;   // empty array for non-arrays
    const JsonObject& toObject() const; // empty object for non-objects
    JsonArray* arrayPtr() { return std::get_if<JsonArray>(&m_data); }
    JsonObject* objectPtr() { return std::get_if<JsonObject>(&m_data); }
    const JsonArray* arrayPtr() const { return std::get_if<JsonArray>(&m_data); }
    const JsonObject* objectPtr() const { return std::get_if<JsonObject>(&m_data); }

    bool operator==(const JsonValue& other) const;

    // Whether a value may be moved by copying its bytes to a new place and
    // forgetting the old ones, as the reader's gathering does. That holds while
    // no form of a value points into the value itself; each form is vetted in
    // the definition, and a new form or a new member of one fails to compile
    // there until it is vetted too.
    static constexpr bool IsRelocatable();

private:
    // A number's text. Texts of up to 22 bytes (every 64-bit integer, most
    // decimals) are kept inline: big documents hold many numbers, and an
    // allocation for each would dominate reading them. The last byte holds the
    // inline length, or 0xFF when raw[0..7] points to a heap copy.
    struct Number
    {
        static constexpr int InlineSize = 22;
        alignas(void*) char raw[24];

        // The members a parsed document makes and frees by the hundred
        // thousand are inline.
        Number() : raw{} {}
        explicit Number(QByteArrayView text) : raw{}
        {
            if (text.size() > InlineSize) {
                putOnHeap(text);
                return;
            }
            if (!text.isEmpty())
                std::memcpy(raw, text.data(), size_t(text.size()));
            raw[23] = char(text.size());
        }
        Number(const Number& other);
        Number(Number&& other) noexcept
        {
            std::memcpy(raw, other.raw, sizeof raw);
            other.raw[23] = 0;
        }
        Number& operator=(Number other) noexcept;
        ~Number()
        {
            if (onHeap())
                delete heap();
        }

        bool onHeap() const { return static_cast<unsigned char>(raw[23]) == 0xFF; }
        QByteArray* heap() const
        {
            QByteArray* p;
            std::memcpy(&p, raw, sizeof p);
            return p;
        }
        QByteArrayView view() const
        {
            if (onHeap())
                return QByteArrayView(*heap());
            return QByteArrayView(raw, qsizetype(static_cast<unsigned char>(raw[23])));
        }
        void putOnHeap(QByteArrayView text);
        bool operator==(const Number& o) const { return view() == o.view(); }
    };
    std::variant<std::monostate, bool, Number, QString, JsonArray, JsonObject> m_data;
};

struct JsonObject::Member
{
    QString key;
    JsonValue value;
    bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

constexpr bool JsonValue::IsRelocatable()
{
    static_assert(std::is_same_v<decltype(m_data), std::variant<std::monostate, bool, Number, QString, JsonArray, JsonObject>>,
                  "a new form of JSON value: make sure it holds no pointer into itself, then list it here");
    // A number is its inline bytes or a pointer to a heap copy.
    static_assert(sizeof(Number) == sizeof(Number::raw));
    // A string is Qt's shared data pointer, which Qt itself moves as bytes.
    static_assert(QTypeInfo<QString>::isRelocatable);
    // Arrays and objects are their storage: two pointers to memory outside
    // the storage and two counts.
    static_assert(sizeof(JsonArray) == sizeof(JsonStorage<JsonValue>) && sizeof(JsonObject) == sizeof(JsonStorage<JsonValue>));
    static_assert(sizeof(JsonStorage<JsonValue>) == 2 * sizeof(void*) + 2 * sizeof(quint32));
    return true;
}

inline JsonValue JsonValue::fromNumberText(QByteArrayView text)
{
    JsonValue v;
    v.m_data.emplace<Number>(text);
    return v;
}

inline QByteArrayView JsonValue::numberTextView() const
{
    if (const Number* n = std::get_if<Number>(&m_data))
        return n->view();
    return {};
}

inline qsizetype JsonArray::size() const
{
    return qsizetype(m_items.size());
}

inline void JsonArray::clear()
{
    m_items.clear();
}

inline void JsonArray::reserve(qsizetype n)
{
    m_items.reserve(size_t(n));
}

inline qsizetype JsonObject::size() const
{
    return qsizetype(m_members.size());
}

inline bool JsonObject::isEmpty() const
{
    return m_members.empty();
}

inline const QString& JsonObject::keyAt(qsizetype i) const
{
    return m_members[size_t(i)].key;
}
