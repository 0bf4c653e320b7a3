#include "util/JsonParser.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>
#include <memory>
#include <string_view>

// A strict RFC 8259 reader that builds the ordered document directly.
//
// It is hand-written rather than driven by a general-purpose library's event
// interface because server lists of tens of thousands of entries are read on
// start-up: building the document from the raw bytes in one pass (plain ASCII
// strings converted wholesale, repeated keys shared) is several times faster
// than receiving each token as a std::string first. The fuzz target checks it
// against nlohmann::json's strict parser.

namespace {

// A cheap hash for the key cache: keys are short, and a collision only costs
// a conversion, since a hit is confirmed by comparing the bytes.
uint64_t keyHash(const char* p, size_t n)
{
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
    } else {
        for (size_t i = 0; i < n; ++i)
            a = (a << 8) | static_cast<unsigned char>(p[i]);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b + n) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 29);
}

// Object keys repeat across the elements of a big array (a server list holds
// thousands of objects with the same forty keys). A small direct-mapped cache
// lets them share one QString instead of converting and allocating each time.
class KeyCache
{
public:
    struct Entry
    {
        QString text;
        size_t hash; // qHash of the text, for the repeated-key check
    };

    // Keys of plain ASCII only (no escapes), given as their raw bytes.
    const Entry& get(const char* p, size_t n)
    {
        const uint64_t h = keyHash(p, n);
        // Four-way: two keys with the same slot must not evict each other
        // on every object of a long array.
        const size_t base = (h >> 7) & (Size - 1) & ~size_t(3);
        Slot* victim = nullptr;
        for (size_t i = 0; i < 4; ++i) {
            Slot& s = m_slots[base + i];
            if (!s.used) {
                if (!victim || victim->used)
                    victim = &s;
                continue;
            }
            if (s.rawHash == h && s.raw.size() == n && std::memcmp(s.raw.data(), p, n) == 0)
                return s.entry;
        }
        if (!victim)
            victim = &m_slots[base + (h & 3)];
        victim->used = true;
        victim->rawHash = h;
        victim->raw.assign(p, n);
        victim->entry.text = QString::fromLatin1(p, qsizetype(n));
        victim->entry.hash = qHash(QStringView(victim->entry.text));
        return victim->entry;
    }

private:
    static constexpr size_t Size = 256;
    struct Slot
    {
        bool used = false;
        uint64_t rawHash = 0;
        std::string raw;
        Entry entry;
    };
    Slot m_slots[Size];
};

// Byte classes inside a string literal: 0 plain ASCII, 1 needs attention
// (quote, reverse solidus, control character or a non-ASCII byte).
struct StringClass
{
    unsigned char special[256];
    constexpr StringClass() : special{}
    {
        for (int c = 0; c < 256; ++c)
            special[c] = (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? 1 : 0;
    }
};
constexpr StringClass stringClass;

// The first byte at or after p that ends the plain part of a string literal,
// looked for eight bytes at a time.
const char* scanPlain(const char* p, const char* end)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    auto below = [](uint64_t w, uint64_t n) { return (w - ones * n) & ~w & highs; };
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t special = (w & highs) | below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1);
        if (special)
            break;
        p += 8;
    }
    while (p < end && !stringClass.special[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader
{
public:
    Reader(const char* begin, const char* end, const JsonParseOptions& options)
        : m_begin(begin), m_p(begin), m_end(end), m_options(options)
    {
    }

    bool run();
    JsonValue takeRoot() { return std::move(m_root); }
    const QString& error() const { return m_error; }

private:
    // Members are gathered in vectors that keep their capacity from one
    // container to the next and moved into an exactly sized container at its end.
    struct Frame
    {
        bool isObject = false;
        std::vector<QString> keys;
        std::vector<JsonValue> values;
        QString pendingKey;
        qsizetype replaceAt = -1;
        std::vector<size_t> keyHashes;
        // A 256-bit filter of the key hashes seen: most keys are new, and the
        // filter spares them the scan over the keys before them.
        uint64_t seen[4] = {};
    };

    bool fail(const QString& what, const char* at)
    {
        m_error = QStringLiteral("Invalid JSON at byte %1: %2").arg(qint64(at - m_begin)).arg(what);
        return false;
    }
    bool failHere(const char* what) { return fail(QString::fromLatin1(what), m_p); }
    bool unexpected();

    void skipWhitespace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool readString(QString& out);
    bool readStringSlow(const char* start, QString& out);
    bool readKey();
    bool readNumber();
    bool readLiteral(const char* word, size_t len, JsonValue value);

    bool open(bool isObject);
    void close();
    void put(JsonValue&& v);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    const JsonParseOptions& m_options;
    std::vector<Frame> m_stack;
    int m_depth = 0;
    JsonValue m_root;
    QString m_error;
    KeyCache m_keys;
};

bool Reader::unexpected()
{
    if (m_p >= m_end)
        return failHere("unexpected end of input");
    const unsigned char c = static_cast<unsigned char>(*m_p);
    if (c == '/')
        return failHere("comments are not allowed");
    if (c >= 0x20 && c < 0x7F)
        return fail(QStringLiteral("unexpected character '%1'").arg(QChar(c)), m_p);
    return fail(QStringLiteral("unexpected byte 0x%1").arg(c, 2, 16, QLatin1Char('0')), m_p);
}

void Reader::put(JsonValue&& v)
{
    if (m_depth == 0) {
        m_root = std::move(v);
        return;
    }
    Frame& f = m_stack[size_t(m_depth - 1)];
    if (!f.isObject) {
        f.values.push_back(std::move(v));
    } else if (f.replaceAt >= 0) {
        f.values[size_t(f.replaceAt)] = std::move(v);
        f.replaceAt = -1;
    } else {
        f.keys.push_back(std::move(f.pendingKey));
        f.values.push_back(std::move(v));
    }
}

bool Reader::open(bool isObject)
{
    if (m_depth >= m_options.maxDepth)
        return fail(QStringLiteral("nesting is deeper than %1 levels").arg(m_options.maxDepth), m_p);
    if (size_t(m_depth) == m_stack.size())
        m_stack.emplace_back();
    Frame& f = m_stack[size_t(m_depth++)];
    f.isObject = isObject;
    f.replaceAt = -1;
    f.keyHashes.clear();
    std::fill(std::begin(f.seen), std::end(f.seen), 0);
    f.keys.clear();
    f.values.clear();
    ++m_p;
    return true;
}

void Reader::close()
{
    Frame& f = m_stack[size_t(--m_depth)];
    const size_t n = f.values.size();
    JsonValue v;
    if (f.isObject) {
        JsonObject o;
        o.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            o.appendMember(std::move(f.keys[i]), std::move(f.values[i]));
        v = JsonValue(std::move(o));
    } else {
        JsonArray a;
        a.reserve(qsizetype(n));
        for (size_t i = 0; i < n; ++i)
            a.append(std::move(f.values[i]));
        v = JsonValue(std::move(a));
    }
    f.keys.clear();
    f.values.clear();
    ++m_p;
    put(std::move(v));
}

bool Reader::readLiteral(const char* word, size_t len, JsonValue value)
{
    if (size_t(m_end - m_p) < len || std::memcmp(m_p, word, len) != 0)
        return failHere("invalid literal");
    m_p += len;
    put(std::move(value));
    return true;
}

bool Reader::readNumber()
{
    const char* start = m_p;
    const char* p = m_p;
    if (p < m_end && *p == '-')
        ++p;
    if (p >= m_end || !(*p >= '0' && *p <= '9'))
        return fail(QStringLiteral("invalid number"), p);
    if (*p == '0') {
        ++p;
        if (p < m_end && *p >= '0' && *p <= '9')
            return fail(QStringLiteral("leading zeros are not allowed"), p);
    } else {
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p < m_end && *p == '.') {
        ++p;
        if (p >= m_end || !(*p >= '0' && *p <= '9'))
            return fail(QStringLiteral("invalid number: a digit must follow the decimal point"), p);
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= m_end || !(*p >= '0' && *p <= '9'))
            return fail(QStringLiteral("invalid number: a digit must follow the exponent"), p);
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    m_p = p;
    put(JsonValue::fromNumberText(QByteArrayView(start, qsizetype(p - start))));
    return true;
}

// m_p is on the opening quote.
bool Reader::readString(QString& out)
{
    const char* start = ++m_p;
    const char* p = scanPlain(start, m_end);
    if (p < m_end && *p == '"') {
        out = QString::fromLatin1(start, qsizetype(p - start));
        m_p = p + 1;
        return true;
    }
    return readStringSlow(start, out);
}

bool Reader::readStringSlow(const char* start, QString& out)
{
    // Find the closing quote first: the text is never longer in UTF-16 units
    // than in bytes, so one allocation of that size suffices.
    const char* q = start;
    while (q < m_end && *q != '"') {
        if (*q == '\\')
            ++q;
        ++q;
    }
    if (q >= m_end)
        return fail(QStringLiteral("unterminated string"), start - 1);

    out.resize(qsizetype(q - start));
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    char16_t* const wStart = w;
    const char* p = start;
    while (p < q) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            const char* escape = p;
            ++p;
            switch (*p) {
            case '"': *w++ = u'"'; ++p; break;
            case '\\': *w++ = u'\\'; ++p; break;
            case '/': *w++ = u'/'; ++p; break;
            case 'b': *w++ = u'\b'; ++p; break;
            case 'f': *w++ = u'\f'; ++p; break;
            case 'n': *w++ = u'\n'; ++p; break;
            case 'r': *w++ = u'\r'; ++p; break;
            case 't': *w++ = u'\t'; ++p; break;
            case 'u': {
                auto hex4 = [&](const char* h) -> int {
                    if (q - h < 4)
                        return -1;
                    int v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int d = hexValue(h[i]);
                        if (d < 0)
                            return -1;
                        v = v * 16 + d;
                    }
                    return v;
                };
                const int u1 = hex4(p + 1);
                if (u1 < 0)
                    return fail(QStringLiteral("invalid \\u escape"), escape);
                p += 5;
                if (u1 >= 0xDC00 && u1 <= 0xDFFF)
                    return fail(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                if (u1 >= 0xD800 && u1 <= 0xDBFF) {
                    const int u2 = (q - p >= 6 && p[0] == '\\' && p[1] == 'u') ? hex4(p + 2) : -1;
                    if (u2 < 0xDC00 || u2 > 0xDFFF)
                        return fail(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                    *w++ = char16_t(u1);
                    *w++ = char16_t(u2);
                    p += 6;
                } else {
                    *w++ = char16_t(u1);
                }
                break;
            }
            default:
                return fail(QStringLiteral("invalid escape"), escape);
            }
            continue;
        }
        if (c < 0x20)
            return fail(QStringLiteral("control character in string"), p);
        if (c < 0x80) {
            *w++ = char16_t(c);
            ++p;
            continue;
        }
        // UTF-8 as RFC 3629 allows it: no overlong forms, no surrogates, nothing beyond U+10FFFF.
        const char* seq = p;
        auto cont = [&](const char* x, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            if (x >= q)
                return false;
            const unsigned char b = static_cast<unsigned char>(*x);
            return b >= lo && b <= hi;
        };
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(p + 1))
                return fail(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2))
                return fail(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2) || !cont(p + 3))
                return fail(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
        } else {
            return fail(QStringLiteral("invalid UTF-8"), seq);
        }
        if (cp >= 0x10000) {
            *w++ = QChar::highSurrogate(cp);
            *w++ = QChar::lowSurrogate(cp);
        } else {
            *w++ = char16_t(cp);
        }
    }
    out.resize(qsizetype(w - wStart));
    m_p = q + 1;
    return true;
}

// m_p is on what must be a key's opening quote.
bool Reader::readKey()
{
    if (m_p >= m_end || *m_p != '"') {
        if (m_p < m_end && *m_p == '}')
            return failHere("trailing comma");
        if (m_p < m_end)
            return failHere("expected a key in double quotes");
        return unexpected();
    }
    Frame& f = m_stack[size_t(m_depth - 1)];
    const char* keyStart = m_p;
    const char* start = m_p + 1;
    const char* p = scanPlain(start, m_end);
    QString key;
    size_t hash;
    if (p < m_end && *p == '"' && p - start <= 64) {
        const KeyCache::Entry& e = m_keys.get(start, size_t(p - start));
        key = e.text;
        hash = e.hash;
        m_p = p + 1;
    } else {
        if (!readString(key))
            return false;
        hash = qHash(QStringView(key));
    }

    f.replaceAt = -1;
    const uint64_t bit = uint64_t(1) << (hash & 63);
    uint64_t& word = f.seen[(hash >> 6) & 3];
    if (word & bit) {
        const size_t n = f.keyHashes.size();
        const size_t* hashes = f.keyHashes.data();
        for (size_t i = 0; i < n; ++i) {
            if (hashes[i] != hash || f.keys[i] != key)
                continue;
            if (m_options.rejectDuplicateKeys)
                return fail(QStringLiteral("duplicate key \"%1\"").arg(key), keyStart);
            f.replaceAt = qsizetype(i);
            break;
        }
    }
    word |= bit;
    if (f.replaceAt < 0) {
        f.keyHashes.push_back(hash);
        f.pendingKey = std::move(key);
    }

    skipWhitespace();
    if (m_p >= m_end || *m_p != ':')
        return m_p < m_end ? failHere("expected ':' after the key") : unexpected();
    ++m_p;
    return true;
}

bool Reader::run()
{
    // A UTF-8 byte-order mark is tolerated, as the file readers of the
    // original platform drop it before parsing.
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_p += 3;

    for (;;) {
        // A value is expected here.
        skipWhitespace();
        if (m_p >= m_end)
            return unexpected();
        switch (*m_p) {
        case '{':
            if (!open(true))
                return false;
            skipWhitespace();
            if (m_p < m_end && *m_p == '}') {
                close();
                break;
            }
            if (!readKey())
                return false;
            continue;
        case '[':
            if (!open(false))
                return false;
            skipWhitespace();
            if (m_p < m_end && *m_p == ']') {
                close();
                break;
            }
            continue;
        case '"': {
            QString s;
            if (!readString(s))
                return false;
            put(JsonValue(std::move(s)));
            break;
        }
        case 't':
            if (!readLiteral("true", 4, JsonValue(true)))
                return false;
            break;
        case 'f':
            if (!readLiteral("false", 5, JsonValue(false)))
                return false;
            break;
        case 'n':
            if (!readLiteral("null", 4, JsonValue()))
                return false;
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            if (!readNumber())
                return false;
            break;
        default:
            return unexpected();
        }

        // A value was read: close containers until another value is due.
        for (;;) {
            skipWhitespace();
            if (m_depth == 0) {
                if (m_p < m_end)
                    return failHere("unexpected content after the value");
                return true;
            }
            if (m_p >= m_end)
                return unexpected();
            const bool isObject = m_stack[size_t(m_depth - 1)].isObject;
            const char c = *m_p;
            if (c == ',') {
                ++m_p;
                skipWhitespace();
                if (isObject) {
                    if (!readKey())
                        return false;
                } else if (m_p < m_end && *m_p == ']') {
                    return failHere("trailing comma");
                }
                break; // next value
            }
            if (c == (isObject ? '}' : ']')) {
                close();
                continue;
            }
            return unexpected();
        }
    }
}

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
    auto reader = std::make_unique<Reader>(begin, end, options);
    if (reader->run())
        result.value = reader->takeRoot();
    else
        result.error = reader->error();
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
