#include "util/JsonParser.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <iterator>
#include <string_view>

namespace {

using Json = nlohmann::json;

// A byte iterator that leaves the furthest position read in a cursor the
// handler can see, so that errors the handler raises itself (depth, repeated
// key) can name their byte position like the lexer's own errors do.
class TrackingIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, const char** cursor) : m_p(p), m_cursor(cursor) {}

    reference operator*() const { return *m_p; }
    TrackingIterator& operator++()
    {
        ++m_p;
        *m_cursor = m_p;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const TrackingIterator& o) const { return m_p == o.m_p; }
    bool operator!=(const TrackingIterator& o) const { return m_p != o.m_p; }

private:
    const char* m_p = nullptr;
    const char** m_cursor = nullptr;
};

// Object keys repeat across the elements of a big array (servers.json holds
// thousands of objects with the same forty keys). A small direct-mapped cache
// lets them share one QString instead of converting and allocating each time.
class KeyCache
{
public:
    QString get(std::string_view utf8, size_t hash)
    {
        if (utf8.size() > 48)
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        Slot& s = m_slots[hash & (Size - 1)];
        if (s.used && s.hash == hash && s.utf8 == utf8)
            return s.text;
        s.used = true;
        s.hash = hash;
        s.utf8.assign(utf8);
        s.text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        return s.text;
    }

private:
    static constexpr size_t Size = 256;
    struct Slot
    {
        bool used = false;
        size_t hash = 0;
        std::string utf8;
        QString text;
    };
    Slot m_slots[Size];
};

class DocumentBuilder : public nlohmann::json_sax<Json>
{
public:
    DocumentBuilder(const JsonParseOptions& options, const char* begin, const char** cursor)
        : m_options(options), m_begin(begin), m_cursor(cursor)
    {
    }

    bool null() override { return put(JsonValue()); }
    bool boolean(bool val) override { return put(JsonValue(val)); }

    // The lexer hands integers over as values only; their text is rebuilt
    // exactly: JSON forbids leading zeros, and only texts that start with a
    // minus sign arrive here, so a zero can only have been "-0".
    bool number_integer(number_integer_t val) override
    {
        if (val == 0)
            return put(JsonValue::fromNumberText(QByteArrayLiteral("-0")));
        return put(integer(val));
    }
    bool number_unsigned(number_unsigned_t val) override { return put(integer(val)); }

    bool number_float(number_float_t, const string_t& s) override
    {
        QByteArray text(s.data(), qsizetype(s.size()));
        // The lexer writes the C locale's decimal point into its buffer; the
        // process locale may have changed it, the original text had a '.'.
        for (char& c : text) {
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E'))
                c = '.';
        }
        return put(JsonValue::fromNumberText(std::move(text)));
    }

    bool string(string_t& val) override
    {
        return put(JsonValue(QString::fromUtf8(val.data(), qsizetype(val.size()))));
    }

    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }

    bool key(string_t& val) override
    {
        Frame& f = m_stack[m_depth - 1];
        const std::string_view k(val);
        const size_t h = std::hash<std::string_view>()(k);
        f.replaceAt = -1;
        for (size_t i = 0; i < f.keyHashes.size(); ++i) {
            if (f.keyHashes[i] != h)
                continue;
            QString keyText = QString::fromUtf8(k.data(), qsizetype(k.size()));
            if (f.object.keyAt(qsizetype(i)) != keyText)
                continue;
            if (m_options.rejectDuplicateKeys) {
                fail(QStringLiteral("duplicate key \"%1\"").arg(keyText));
                return false;
            }
            f.replaceAt = qsizetype(i);
            return true;
        }
        f.keyHashes.push_back(h);
        f.pendingKey = m_keys.get(k, h);
        return true;
    }

    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override
    {
        QString what = QString::fromUtf8(ex.what());
        // Drop the library's "[json.exception.parse_error.101] " tag and its
        // "parse error at line 1, column 2: " lead; the byte position is given on our own terms.
        if (what.startsWith(QLatin1Char('['))) {
            const qsizetype close = what.indexOf(QLatin1String("] "));
            if (close >= 0)
                what = what.mid(close + 2);
        }
        if (what.startsWith(QLatin1String("parse error"))) {
            const qsizetype colon = what.indexOf(QLatin1String(": "));
            if (colon >= 0)
                what = what.mid(colon + 2);
        }
        m_error = QStringLiteral("Invalid JSON at byte %1: %2").arg(position).arg(what);
        return false;
    }

    JsonValue takeRoot() { return std::move(m_root); }
    const QString& error() const { return m_error; }

private:
    struct Frame
    {
        bool isObject = false;
        JsonArray array;
        JsonObject object;
        QString pendingKey;
        qsizetype replaceAt = -1;
        std::vector<size_t> keyHashes;
    };

    template <typename T>
    static JsonValue integer(T v)
    {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return JsonValue::fromNumberText(QByteArray(buf, qsizetype(r.ptr - buf)));
    }

    void fail(const QString& what)
    {
        m_error = QStringLiteral("Invalid JSON at byte %1: %2").arg(qint64(*m_cursor - m_begin)).arg(what);
    }

    bool put(JsonValue&& v)
    {
        if (m_depth == 0) {
            m_root = std::move(v);
            return true;
        }
        Frame& f = m_stack[m_depth - 1];
        if (!f.isObject) {
            f.array.append(std::move(v));
        } else if (f.replaceAt >= 0) {
            f.object.valueAt(f.replaceAt) = std::move(v);
            f.replaceAt = -1;
        } else {
            f.object.appendMember(std::move(f.pendingKey), std::move(v));
        }
        return true;
    }

    bool open(bool isObject)
    {
        if (m_depth >= m_options.maxDepth) {
            fail(QStringLiteral("nesting is deeper than %1 levels").arg(m_options.maxDepth));
            return false;
        }
        if (size_t(m_depth) == m_stack.size())
            m_stack.emplace_back();
        Frame& f = m_stack[m_depth++];
        f.isObject = isObject;
        f.replaceAt = -1;
        f.keyHashes.clear();
        return true;
    }

    bool close()
    {
        Frame& f = m_stack[--m_depth];
        JsonValue v = f.isObject ? JsonValue(std::move(f.object)) : JsonValue(std::move(f.array));
        f.object = JsonObject();
        f.array = JsonArray();
        return put(std::move(v));
    }

    const JsonParseOptions& m_options;
    const char* m_begin;
    const char** m_cursor;
    std::vector<Frame> m_stack;
    int m_depth = 0;
    JsonValue m_root;
    QString m_error;
    KeyCache m_keys;
};

} // namespace

JsonParseResult JsonParser::parse(QByteArrayView utf8, const JsonParseOptions& options)
{
    JsonParseResult result;
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    if (!begin) {
        static const char empty = 0;
        begin = end = &empty;
    }
    const char* cursor = begin;
    auto builder = std::make_unique<DocumentBuilder>(options, begin, &cursor);
    const bool ok = Json::sax_parse(TrackingIterator(begin, &cursor), TrackingIterator(end, &cursor), builder.get(),
                                    Json::input_format_t::json, /*strict*/ true, /*ignore_comments*/ false);
    if (ok) {
        result.value = builder->takeRoot();
    } else {
        result.error = builder->error();
        if (result.error.isEmpty())
            result.error = QStringLiteral("Invalid JSON");
    }
    return result;
}

JsonParseResult JsonParser::parse(QStringView text, const JsonParseOptions& options)
{
    // A lone surrogate cannot be turned into UTF-8; the reader of the original
    // platform refuses such text rather than silently replacing it.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        JsonParseResult result;
        result.error = QStringLiteral("Invalid JSON at character %1: unpaired surrogate").arg(i);
        return result;
    }
    return parse(QByteArrayView(text.toUtf8()), options);
}
