#include "util/JsonValue.h"

#include "util/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The getters return references, so a missing result needs an object that outlives the call. One
// static instance serves every miss, and nothing is allocated per lookup.
const JsonValue& nullValue()
{
    static const JsonValue v;
    return v;
}

const JsonArray& emptyArray()
{
    static const JsonArray a;
    return a;
}

const JsonObject& emptyObject()
{
    static const JsonObject o;
    return o;
}

template <typename T>
QByteArray integerText(T v)
{
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars cannot
    // run out of room. It writes no terminator; the length comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QByteArray(buf, qsizetype(r.ptr - buf));
}

} // namespace

// ---------------------------------------------------------------- JsonArray

JsonArray::JsonArray(std::initializer_list<JsonValue> items)
{
    m_items.reserve(items.size());
    // An initializer_list gives const access only, so the items are copied, not moved.
    for (const JsonValue& v : items)
        m_items.emplace_back(v);
}

const JsonValue& JsonArray::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    return m_items[size_t(i)];
}

JsonValue& JsonArray::operator[](qsizetype i)
{
    Q_ASSERT(i >= 0 && i < size());
    return m_items[size_t(i)];
}

// Taking the value by copy lets a caller append an element of this same array: the copy exists
// before growing moves the old elements away.
void JsonArray::append(JsonValue value)
{
    m_items.emplace_back(std::move(value));
}

void JsonArray::insert(qsizetype i, JsonValue value)
{
    Q_ASSERT(i >= 0 && i <= size());
    m_items.insert(size_t(i), std::move(value));
}

void JsonArray::removeAt(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < size());
    m_items.erase(size_t(i));
}

bool JsonArray::operator==(const JsonArray& other) const
{
    return m_items == other.m_items;
}

// ---------------------------------------------------------------- JsonObject

JsonObject::JsonObject() = default;
JsonObject::~JsonObject() = default;
JsonObject::JsonObject(const JsonObject& other) = default;
JsonObject::JsonObject(JsonObject&& other) noexcept = default;
JsonObject& JsonObject::operator=(const JsonObject& other) = default;
JsonObject& JsonObject::operator=(JsonObject&& other) noexcept = default;

// Comparing lengths first skips most string comparisons. The scan makes building n members through
// set() quadratic, which appendMember avoids.
qsizetype JsonObject::indexOf(QStringView key) const
{
    const qsizetype n = size();
    for (qsizetype i = 0; i < n; ++i) {
        const QString& k = m_members[size_t(i)].key;
        if (k.size() == key.size() && QStringView(k) == key)
            return i;
    }
    return -1;
}

const JsonValue& JsonObject::valueAt(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < size());
    return m_members[size_t(i)].value;
}

JsonValue& JsonObject::valueAt(qsizetype i)
{
    Q_ASSERT(i >= 0 && i < size());
    return m_members[size_t(i)].value;
}

const JsonValue* JsonObject::find(QStringView key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_members[size_t(i)].value;
}

JsonValue* JsonObject::find(QStringView key)
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_members[size_t(i)].value;
}

const JsonValue& JsonObject::value(QStringView key) const
{
    const JsonValue* v = find(key);
    return v ? *v : nullValue();
}

void JsonObject::set(const QString& key, JsonValue value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_members[size_t(i)].value = std::move(value);
        return;
    }
    m_members.emplace_back(Member{key, std::move(value)});
}

// A duplicate key is stored as a second member: find() keeps returning the first, and remove() of
// that one brings the second to light.
void JsonObject::appendMember(QString key, JsonValue value)
{
    m_members.emplace_back(Member{std::move(key), std::move(value)});
}

bool JsonObject::remove(QStringView key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    // Later members move down one place, so indexes and pointers to them taken before the call no
    // longer match.
    m_members.erase(size_t(i));
    return true;
}

void JsonObject::clear()
{
    m_members.clear();
}

void JsonObject::reserve(qsizetype n)
{
    m_members.reserve(size_t(n));
}

QStringList JsonObject::keys() const
{
    QStringList list;
    list.reserve(size());
    for (const Member& m : m_members)
        list.append(m.key);
    return list;
}

// Order counts: {"a":1,"b":2} and {"b":2,"a":1} are unequal.
bool JsonObject::operator==(const JsonObject& other) const
{
    return m_members == other.m_members;
}

// ---------------------------------------------------------------- JsonValue

void JsonValue::Number::putOnHeap(QByteArrayView text)
{
    // Overwrites raw without freeing anything, so the Number must not already own a heap copy. The
    // 0xFF mark cannot be mistaken for an inline length, which is at most 22.
    QByteArray* copy = new QByteArray(text.toByteArray());
    std::memcpy(raw, &copy, sizeof copy);
    raw[23] = char(0xFF);
}

JsonValue::Number::Number(const Number& other)
{
    if (other.onHeap()) {
        // Each Number deletes its own heap copy, so copying just the pointer bytes would free it
        // twice.
        QByteArray* copy = new QByteArray(*other.heap());
        std::memcpy(raw, &copy, sizeof copy);
        raw[23] = char(0xFF);
    } else {
        std::memcpy(raw, other.raw, sizeof raw);
    }
}

// The parameter is already a separate copy or a moved-from source. Swapping bytes hands it the old
// contents, which its destructor frees, and self-assignment works too.
JsonValue::Number& JsonValue::Number::operator=(Number other) noexcept
{
    char tmp[sizeof raw];
    std::memcpy(tmp, raw, sizeof raw);
    std::memcpy(raw, other.raw, sizeof raw);
    std::memcpy(other.raw, tmp, sizeof raw);
    return *this;
}

JsonValue::JsonValue(int v) : m_data(Number(integerText(v)))
{}

JsonValue::JsonValue(unsigned v) : m_data(Number(integerText(v)))
{}

JsonValue::JsonValue(qint64 v) : m_data(Number(integerText(v)))
{}

JsonValue::JsonValue(double v)
{
    // Infinity and NaN leave the value a JSON null; without the test it would be a Number whose
    // text is "null".
    if (std::isfinite(v))
        m_data = Number(doubleText(v));
}

JsonValue::JsonValue(const std::optional<QString>& s)
{
    if (s)
        m_data = *s;
}

// System.Text.Json writes a double with the runtime's shortest round-trip
// form ("1.5", "1E+20", "1E-05"); numbers built from doubles follow it so that
// the files we write read the same in either program.
QByteArray JsonValue::doubleText(double v)
{
    if (!std::isfinite(v))
        return QByteArrayLiteral("null");
    return NumberFormat::FormatRoundTripUtf8(v);
}

bool JsonValue::toBool(bool fallback) const
{
    if (const bool* b = std::get_if<bool>(&m_data))
        return *b;
    return fallback;
}

QByteArray JsonValue::numberText() const
{
    // The view may point at bytes inside this value, so the returned copy is what survives a move
    // or change of it.
    return numberTextView().toByteArray();
}

std::optional<qint64> JsonValue::integerFromNumberText(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // The spelling decides, not the magnitude: "1e3" and "1.0" give nullopt although both are
    // whole numbers.
    for (char c : text) {
        if (c == '.' || c == 'e' || c == 'E')
            return std::nullopt;
    }
    qint64 v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, v);
    // "9223372036854775808" is one past the 64-bit maximum and ends here with an error code;
    // leftover characters are refused as well.
    if (r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

std::optional<qint64> JsonValue::toInt64() const
{
    return integerFromNumberText(numberTextView());
}

std::optional<qint32> JsonValue::toInt32() const
{
    const auto v = toInt64();
    // Checked before narrowing, so 2147483648 gives nullopt instead of wrapping to a negative
    // number.
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*v);
}

double JsonValue::toDouble(double fallback) const
{
    if (!isNumber())
        return fallback;
    const QByteArrayView text = numberTextView();
    double v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of the double range: the sign of the text decides the infinity or zero.
        const bool negative = text.startsWith('-');
        // indexOf gives -1 for the letter that is absent, so max picks the one present. The search
        // for a minus starts at the exponent, leaving out the number's own sign: "-1e-400" has its
        // e at 2 and a minus at 3, giving -0.0, while "-1e400" finds none and gives negative
        // infinity.
        const qsizetype ePos = std::max(text.indexOf('e'), text.indexOf('E'));
        const bool tiny = ePos >= 0 && text.indexOf('-', ePos) > ePos;
        if (tiny)
            return negative ? -0.0 : 0.0;
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (r.ec != std::errc())
        return fallback;
    return v;
}

QString JsonValue::toString() const
{
    if (const QString* s = std::get_if<QString>(&m_data))
        return *s;
    return {};
}

const JsonArray& JsonValue::toArray() const
{
    if (const JsonArray* a = std::get_if<JsonArray>(&m_data))
        return *a;
    return emptyArray();
}

const JsonObject& JsonValue::toObject() const
{
    if (const JsonObject* o = std::get_if<JsonObject>(&m_data))
        return *o;
    return emptyObject();
}

// The types must match first, then the contents. Numbers compare by text, so 1 and 1.0 are
// different values.
bool JsonValue::operator==(const JsonValue& other) const
{
    return m_data == other.m_data;
}
