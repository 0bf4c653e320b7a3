#include "util/JsonReader.h"

#include "util/HugePages.h"
#include "util/TextRules.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    } else if (n >= 4) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        a = uint64_t(lo) << 32 | hi;
    } else {
        for (size_t i = 0; i < n; ++i)
            a = (a << 8) | static_cast<unsigned char>(p[i]);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ULL) ^ (b + n) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 29);
}

// Whether n bytes at a and b are the same; keys are short, and a library call
// for each would cost more than the comparison.
inline bool sameKeyBytes(const char* a, const char* b, size_t n)
{
    if (n >= 8) {
        uint64_t x[2];
        uint64_t y[2];
        std::memcpy(&x[0], a, 8);
        std::memcpy(&y[0], b, 8);
        std::memcpy(&x[1], a + n - 8, 8);
        std::memcpy(&y[1], b + n - 8, 8);
        if (x[0] != y[0] || x[1] != y[1])
            return false;
        return n <= 16 || std::memcmp(a + 8, b + 8, n - 16) == 0;
    }
    if (n >= 4) {
        uint32_t x[2];
        uint32_t y[2];
        std::memcpy(&x[0], a, 4);
        std::memcpy(&y[0], b, 4);
        std::memcpy(&x[1], a + n - 4, 4);
        std::memcpy(&y[1], b + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Key texts shared by every reader for as long as the program runs. The
// stored files and the core configuration use a few hundred distinct keys in
// all; a key handed out from here is a string over fixed text, which copies,
// moves and frees without touching a reference count (a big document holds
// hundreds of thousands of keys). Bounded: past the limit keys are converted
// for each text as before.
QString sharedKeyText(const char* p, size_t n)
{
    constexpr size_t MaxKeys = 4096;
    constexpr size_t MaxUnits = 64 * 1024;
    static std::mutex lock;
    // Made once and never destroyed, like the texts it holds: a table that went
    // with the static destructors would leave those texts unowned at exit.
    static auto& table = *new std::unordered_map<std::string, QString>;
    static size_t units = 0;
    std::lock_guard guard(lock);
    std::string raw(p, n);
    if (auto it = table.find(raw); it != table.end())
        return it->second;
    if (table.size() >= MaxKeys || units + n + 1 > MaxUnits)
        return QString::fromLatin1(p, qsizetype(n));
    // Never freed: strings over it may live anywhere until the program ends.
    auto* text = new char16_t[n + 1];
    for (size_t i = 0; i < n; ++i)
        text[i] = char16_t(static_cast<unsigned char>(p[i]));
    text[n] = 0;
    units += n + 1;
    QString shared = QString::fromRawData(reinterpret_cast<const QChar*>(text), qsizetype(n));
    table.emplace(std::move(raw), shared);
    return shared;
}

} // namespace

// Object keys repeat across the elements of a big array (a server list holds
// thousands of objects with the same forty keys). A small cache lets them
// share one QString instead of converting and allocating each time. It is made
// only once a text has shown enough keys to pay for it.
class JsonReader::KeyCache
{
public:
    struct Entry
    {
        QString text;
        size_t hash; // qHash of the text, for the repeated-key check
    };

    // Keys of plain ASCII only (no escapes), given as their raw bytes.
    __attribute__((always_inline)) const Entry& get(const char* p, size_t n)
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
            if (s.rawHash == h && s.raw.size() == n && sameKeyBytes(s.raw.data(), p, n))
                return s.entry;
        }
        if (!victim)
            victim = &m_slots[base + (h & 3)];
        victim->used = true;
        victim->rawHash = h;
        victim->raw.assign(p, n);
        victim->entry.text = sharedKeyText(p, n);
        victim->entry.hash = qHash(QStringView(victim->entry.text));
        return victim->entry;
    }

private:
    static constexpr size_t Size = 256;
    static_assert(JsonValue::IsRelocatable());
    struct Slot
    {
        bool used = false;
        uint64_t rawHash = 0;
        std::string raw;
        Entry entry;
    };
    Slot m_slots[Size];
};

namespace {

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
#if defined(__SSE2__)
    // Sixteen at a time: as signed bytes, the controls and every non-ASCII
    // byte are below the blank.
    const __m128i blank = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special
            = _mm_or_si128(_mm_cmplt_epi8(v, blank), _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const int mask = _mm_movemask_epi8(special);
        if (mask)
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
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

} // namespace

JsonReader::JsonReader(QByteArrayView utf8, const JsonParseOptions& options)
    : m_begin(nullptr)
    , m_p(nullptr)
    , m_end(nullptr)
    , m_options(options)
{
    reset(utf8);
}

void JsonReader::reset(QByteArrayView utf8)
{
    m_begin = m_p = utf8.data();
    m_end = utf8.data() + utf8.size();
    m_extent = utf8.size();
    if (!m_begin) {
        static const char empty = 0;
        m_begin = m_p = m_end = &empty;
    }
    // A UTF-8 byte-order mark is tolerated, as the file readers of the
    // original platform drop it before parsing.
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_p += 3;
    m_token = Token::None;
    m_needValue = true;
    m_string = QString();
    m_number = QByteArrayView();
    m_repeatIndex = -1;
    m_depth = 0;
    m_error = QString();
    // The expected keys point into the previous text.
    for (Frame& f : m_stack)
        f.expected.clear();
    m_valueSlot = -1;
}

void JsonReader::resetInsideList(QByteArrayView utf8, qsizetype expectedBytes)
{
    reset(utf8);
    m_extent = expectedBytes;
    // As if the '[' had just been read.
    pushFrame(false);
    m_needValue = false;
    m_token = Token::BeginArray;
}

// A big document holds hundreds of thousands of strings; one allocation each
// (and one free each when the document goes) used to be most of the cost of
// reading it. Instead strings are cut from blocks of 32K UTF-16 units (2M for
// a big text, in huge pages where the system allows it): each
// string is an ordinary QString whose data lives inside a block it shares, so
// copies, moves and changes behave as always (a string detaches before it is
// changed while anything else holds the block) and a block is freed when its
// last string goes. A string kept after its document keeps at most one block
// alive. Blocks are never larger than what the rest of the text can need, so a
// small text (an option text inside a link) costs one allocation in all.
namespace {
constexpr qsizetype BlockUnits = 32 * 1024;
// Blocks of a big text: large enough to hold a whole huge page, which the
// system is asked to use for it (see JsonStorage.h).
constexpr qsizetype HugeBlockUnits = 2 * 1024 * 1024;
constexpr size_t HugeTextBytes = 8 * 1024 * 1024;
} // namespace

JsonReader::~JsonReader()
{
    if (m_arena)
        m_arena->deref();
}

template <typename T>
void JsonReader::placeElements(JsonStorage<T>& storage, size_t n)
{
    constexpr size_t ArenaBytes = 64 * 1024;
    const size_t bytes = n * sizeof(T);
    if (n == 0 || (m_arena && storage.placeIn(m_arena, n)))
        return;
    // A long array (the top level of a server list) gets a block of its own
    // rather than wasting most of an arena block.
    if (bytes > ArenaBytes / 4) {
        storage.reserve(n);
        return;
    }
    if (m_arena)
        m_arena->deref();
    // A small text gets a block to its measure: an element takes at most a
    // few dozen bytes for every few bytes of text. A big text gets huge blocks.
    const size_t textBytes = size_t(m_extent);
    const bool huge = textBytes >= HugeTextBytes;
    m_arena = JsonArena::create(std::max(bytes, std::min(ArenaBytes, std::max<size_t>(textBytes * 4, 256))), huge);
    const bool placed = storage.placeIn(m_arena, n);
    Q_ASSERT(placed);
    Q_UNUSED(placed);
}

char16_t* JsonReader::reserveUnits(qsizetype n)
{
    if (m_block.room() > n)
        return m_block.next();
    // The strings still to come cannot hold more units than the text has bytes left.
    const qsizetype rest = qsizetype(m_end - m_p) + 1;
    const bool huge = size_t(m_extent) >= HugeTextBytes;
    return m_block.renew(std::max(n + 1, std::min(huge ? HugeBlockUnits : BlockUnits, rest)), huge);
}

QString JsonReader::cutString(char16_t* begin, qsizetype n)
{
    Q_ASSERT(begin == m_block.next());
    Q_UNUSED(begin);
    return m_block.cut(n);
}

QString JsonReader::latin1String(const char* p, qsizetype n)
{
    char16_t* const begin = reserveUnits(n);
    char16_t* w = begin;
    const char* const end = p + n;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
        p += 16;
        w += 16;
    }
#endif
    while (p < end)
        *w++ = char16_t(static_cast<unsigned char>(*p++));
    return cutString(begin, n);
}

JsonReader::Token JsonReader::fail(const QString& what, const char* at)
{
    m_error = QStringLiteral("Invalid JSON at byte %1: %2").arg(qint64(at - m_begin)).arg(what);
    m_token = Token::Error;
    return m_token;
}

JsonReader::Token JsonReader::unexpected()
{
    if (m_p >= m_end)
        return fail(QStringLiteral("unexpected end of input"), m_p);
    const unsigned char c = static_cast<unsigned char>(*m_p);
    if (c == '/')
        return fail(QStringLiteral("comments are not allowed"), m_p);
    if (c >= 0x20 && c < 0x7F)
        return fail(QStringLiteral("unexpected character '%1'").arg(QChar(c)), m_p);
    return fail(QStringLiteral("unexpected byte 0x%1").arg(c, 2, 16, QLatin1Char('0')), m_p);
}

JsonReader::Token JsonReader::open(bool isObject)
{
    if (m_depth >= m_options.maxDepth)
        return fail(QStringLiteral("nesting is deeper than %1 levels").arg(m_options.maxDepth), m_p);
    Frame& f = pushFrame(isObject);
    if (isObject) {
        f.keys.clear();
        f.decodedKeys.clear();
        std::fill(std::begin(f.seen), std::end(f.seen), 0);
        f.following = true;
        f.followed = 0;
    }
    ++m_p;
    m_token = isObject ? Token::BeginObject : Token::BeginArray;
    return m_token;
}

JsonReader::Frame& JsonReader::pushFrame(bool isObject)
{
    if (size_t(m_depth) == m_stack.size()) {
        m_stack.emplace_back();
        m_stack.back().keys.reserve(16);
    }
    Frame& f = m_stack[size_t(m_depth++)];
    f.isObject = isObject;
    f.justOpened = true;
    return f;
}

JsonReader::Token JsonReader::close()
{
    const bool isObject = m_stack[size_t(--m_depth)].isObject;
    ++m_p;
    m_token = isObject ? Token::EndObject : Token::EndArray;
    return m_token;
}

QString JsonReader::shareString(const QString& s)
{
    return m_block.share(s);
}

void JsonReader::dropString(QString& s)
{
    m_block.drop(s);
}

// A string value after a key that had a plain string value in the sibling
// before: the same bytes are the same text, and share it.
JsonReader::Token JsonReader::expectedString(size_t slot)
{
    Frame::ExpectedKey& e = m_stack[size_t(m_depth - 1)].expected[slot];
    const char* start = m_p + 1;
    if (e.valueSize >= 0 && m_end - start > e.valueSize && start[e.valueSize] == '"'
        && sameKeyBytes(start, e.valueRaw, size_t(e.valueSize))) {
        m_string = shareString(e.value);
        m_p = start + e.valueSize + 1;
        m_token = Token::String;
        return m_token;
    }
    const char* p = scanPlain(start, m_end);
    if (p < m_end && *p == '"') {
        m_string = latin1String(start, qsizetype(p - start));
        m_p = p + 1;
        dropString(e.value);
        e.value = shareString(m_string);
        e.valueRaw = start;
        e.valueSize = qsizetype(p - start);
    } else if (!readStringSlow(start, m_string)) {
        return m_token;
    }
    m_token = Token::String;
    return m_token;
}

JsonReader::Token JsonReader::valueToken()
{
    m_needValue = false;
    const qsizetype slot = std::exchange(m_valueSlot, -1);
    if (m_p >= m_end)
        return unexpected();
    switch (*m_p) {
    case '{':
        return open(true);
    case '[':
        return open(false);
    case '"':
        if (slot >= 0)
            return expectedString(size_t(slot));
        if (!readString(m_string))
            return m_token;
        m_token = Token::String;
        return m_token;
    case 't':
        if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
            m_p += 4;
            m_token = Token::True;
            return m_token;
        }
        return fail(QStringLiteral("invalid literal"), m_p);
    case 'f':
        if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
            m_p += 5;
            m_token = Token::False;
            return m_token;
        }
        return fail(QStringLiteral("invalid literal"), m_p);
    case 'n':
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            m_token = Token::Null;
            return m_token;
        }
        return fail(QStringLiteral("invalid literal"), m_p);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        break;
    default:
        return unexpected();
    }

    const char* start = m_p;
    const char* p = m_p;
    if (*p == '-')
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
    m_number = QByteArrayView(start, qsizetype(p - start));
    m_token = Token::Number;
    return m_token;
}

// m_p is on what must be a key's opening quote.
JsonReader::Token JsonReader::keyToken()
{
    if (m_p >= m_end || *m_p != '"') {
        if (m_p < m_end && *m_p == '}')
            return fail(QStringLiteral("trailing comma"), m_p);
        if (m_p < m_end)
            return fail(QStringLiteral("expected a key in double quotes"), m_p);
        return unexpected();
    }
    const char* keyStart = m_p;
    const char* start = m_p + 1;
    Frame& f = m_stack[size_t(m_depth - 1)];
    if (f.following) {
        const size_t index = f.followed;
        if (index < f.expected.size()) {
            // The expected key's bytes hold no quote or escape, so the same
            // bytes and a quote after them are the same key, and it ends there.
            const Frame::ExpectedKey& e = f.expected[index];
            if (e.size >= 0 && m_end - start > e.size && start[e.size] == '"' && sameKeyBytes(start, e.raw, size_t(e.size))) {
                m_string = e.text;
                m_repeatIndex = -1;
                m_valueSlot = qsizetype(index);
                f.followed = index + 1;
                m_p = start + e.size + 1;
                return afterKey();
            }
        }
        // The keys so far were the expected ones: from here on they are
        // looked through as any others.
        f.following = false;
        for (size_t i = 0; i < index; ++i) {
            const Frame::ExpectedKey& e = f.expected[i];
            f.seen[(e.hash >> 6) & 3] |= uint64_t(1) << (e.hash & 63);
            f.keys.push_back({e.raw, e.size, e.hash});
        }
    }
    const size_t index = f.keys.size();

    const char* p = scanPlain(start, m_end);
    size_t hash;
    const bool plain = p < m_end && *p == '"';
    bool shared = false;
    if (plain && p - start <= 64 && (m_keys || ++m_plainKeys > 64)) {
        if (!m_keys)
            m_keys = std::make_unique<KeyCache>();
        const KeyCache::Entry& e = m_keys->get(start, size_t(p - start));
        m_string = e.text;
        hash = e.hash;
        m_p = p + 1;
        shared = true;
    } else if (plain) {
        m_string = latin1String(start, qsizetype(p - start));
        hash = qHash(QStringView(m_string));
        m_p = p + 1;
    } else {
        if (!readString(m_string))
            return m_token;
        hash = qHash(QStringView(m_string));
    }

    m_repeatIndex = -1;
    m_valueSlot = -1;
    const uint64_t bit = uint64_t(1) << (hash & 63);
    uint64_t& word = f.seen[(hash >> 6) & 3];
    if (word & bit) {
        const size_t n = f.keys.size();
        for (size_t i = 0; i < n; ++i) {
            const Frame::SeenKey& k = f.keys[i];
            if (k.hash != hash)
                continue;
            const bool same = k.size >= 0 ? QLatin1StringView(k.raw, k.size) == m_string : f.decodedKeys[size_t(-1 - k.size)] == m_string;
            if (!same)
                continue;
            if (m_options.rejectDuplicateKeys)
                return fail(QStringLiteral("duplicate key \"%1\"").arg(m_string), keyStart);
            m_repeatIndex = qsizetype(i);
            break;
        }
    }
    word |= bit;
    if (m_repeatIndex < 0) {
        if (plain) {
            f.keys.push_back({start, qsizetype(p - start), hash});
        } else {
            f.keys.push_back({nullptr, -1 - qsizetype(f.decodedKeys.size()), hash});
            f.decodedKeys.push_back(m_string);
        }
        // From here on the object's keys are what the next sibling expects.
        // Only keys from the key cache are kept: their texts copy for free.
        if (f.expected.size() > index)
            f.expected.erase(f.expected.begin() + qsizetype(index), f.expected.end());
        if (shared) {
            f.expected.push_back({start, qsizetype(p - start), hash, m_string, nullptr, -1, QString()});
            m_valueSlot = qsizetype(index);
        } else {
            f.expected.push_back({nullptr, -1, 0, QString(), nullptr, -1, QString()});
        }
    }
    return afterKey();
}

JsonReader::Token JsonReader::afterKey()
{
    skipWhitespace();
    if (m_p >= m_end || *m_p != ':')
        return m_p < m_end ? fail(QStringLiteral("expected ':' after the key"), m_p) : unexpected();
    ++m_p;
    m_needValue = true;
    m_token = Token::Key;
    return m_token;
}

JsonReader::Token JsonReader::next()
{
    if (m_token == Token::Error || m_token == Token::End)
        return m_token;
    skipWhitespace();
    if (m_needValue)
        return valueToken();
    if (m_depth == 0) {
        if (m_p < m_end)
            return fail(QStringLiteral("unexpected content after the value"), m_p);
        m_token = Token::End;
        return m_token;
    }
    if (m_p >= m_end)
        return unexpected();
    Frame& f = m_stack[size_t(m_depth - 1)];
    const char closing = f.isObject ? '}' : ']';
    const char c = *m_p;
    if (f.justOpened) {
        f.justOpened = false;
        if (c == closing)
            return close();
        return f.isObject ? keyToken() : valueToken();
    }
    if (c == ',') {
        ++m_p;
        skipWhitespace();
        if (f.isObject)
            return keyToken();
        if (m_p < m_end && *m_p == ']')
            return fail(QStringLiteral("trailing comma"), m_p);
        return valueToken();
    }
    if (c == closing)
        return close();
    return unexpected();
}

bool JsonReader::skipValue()
{
    if (m_token == Token::Key)
        next();
    if (m_token == Token::BeginObject || m_token == Token::BeginArray) {
        const int level = m_depth - 1;
        while (m_depth > level) {
            if (next() == Token::Error)
                return false;
        }
    }
    return m_token != Token::Error;
}

std::optional<JsonValue> JsonReader::readValue()
{
    if (m_token == Token::Key)
        next();

    // Members are gathered in vectors that keep their capacity from one
    // container to the next and moved into an exactly sized container at its end.
    // The values are gathered as bytes: a value moved out leaves nothing to
    // free, so the vectors need neither construct nor destroy one (a big
    // document has hundreds of thousands), and none of a value's forms points
    // into itself, so its bytes may move when a vector grows. Every slot in a
    // vector holds a live value; what an error leaves is destroyed on the way out.
    static_assert(JsonValue::IsRelocatable());
    struct Slot
    {
        alignas(JsonValue) unsigned char raw[sizeof(JsonValue)];
        JsonValue* value() { return std::launder(reinterpret_cast<JsonValue*>(raw)); }
    };
    struct Build
    {
        bool isObject = false;
        std::vector<QString> keys;
        std::vector<Slot> values;
        qsizetype replaceAt = -1;
    };
    struct Stack
    {
        std::vector<Build> builds;
        ~Stack()
        {
            for (Build& b : builds) {
                for (Slot& s : b.values)
                    s.value()->~JsonValue();
            }
        }
    } gathered;
    std::vector<Build>& stack = gathered.builds;
    stack.reserve(8);
    int level = 0;
    JsonValue result;

    auto put = [&](JsonValue&& v) {
        if (level == 0) {
            result = std::move(v);
            return;
        }
        Build& b = stack[size_t(level - 1)];
        if (b.isObject && b.replaceAt >= 0) {
            *b.values[size_t(b.replaceAt)].value() = std::move(v);
        } else {
            new (b.values.emplace_back().raw) JsonValue(std::move(v));
        }
    };

    for (;;) {
        switch (m_token) {
        case Token::BeginObject:
        case Token::BeginArray: {
            if (size_t(level) == stack.size()) {
                stack.emplace_back();
                stack.back().keys.reserve(16);
                stack.back().values.reserve(16);
            }
            Build& b = stack[size_t(level++)];
            b.isObject = m_token == Token::BeginObject;
            b.keys.clear();
            b.values.clear();
            b.replaceAt = -1;
            break;
        }
        case Token::EndObject:
        case Token::EndArray: {
            Build& b = stack[size_t(--level)];
            const size_t n = b.values.size();
            JsonValue v;
            if (b.isObject) {
                JsonObject o;
                placeElements(o.m_members, n);
                for (size_t i = 0; i < n; ++i) {
#if defined(__cpp_aggregate_paren_init)
                    // Built in place, without a member in between to move and destroy.
                    o.m_members.emplace_back(std::move(b.keys[i]), std::move(*b.values[i].value()));
#else
                    o.m_members.emplace_back(JsonObject::Member{std::move(b.keys[i]), std::move(*b.values[i].value())});
#endif
                }
                v = JsonValue(std::move(o));
            } else {
                JsonArray a;
                placeElements(a.m_items, n);
                for (size_t i = 0; i < n; ++i)
                    a.m_items.emplace_back(std::move(*b.values[i].value()));
                v = JsonValue(std::move(a));
            }
            b.keys.clear();
            b.values.clear();
            put(std::move(v));
            break;
        }
        case Token::Key: {
            Build& b = stack[size_t(level - 1)];
            b.replaceAt = m_repeatIndex;
            if (m_repeatIndex < 0)
                b.keys.push_back(takeString());
            break;
        }
        case Token::String:
            put(JsonValue(takeString()));
            break;
        case Token::Number:
            put(JsonValue::fromNumberText(m_number));
            break;
        case Token::True:
            put(JsonValue(true));
            break;
        case Token::False:
            put(JsonValue(false));
            break;
        case Token::Null:
            put(JsonValue());
            break;
        case Token::None:
        case Token::End:
        case Token::Error:
            return std::nullopt;
        }
        if (level == 0)
            return result;
        next();
    }
}

bool JsonReader::readString(QString& out)
{
    const char* start = ++m_p;
    const char* p = scanPlain(start, m_end);
    if (p < m_end && *p == '"') {
        out = latin1String(start, qsizetype(p - start));
        m_p = p + 1;
        return true;
    }
    return readStringSlow(start, out);
}

bool JsonReader::readStringSlow(const char* start, QString& out)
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
        return failBool(QStringLiteral("unterminated string"), start - 1);

    char16_t* const wStart = reserveUnits(qsizetype(q - start));
    char16_t* w = wStart;
    const char* p = start;
    while (p < q) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\\') {
            const char* escape = p;
            ++p;
            switch (*p) {
            case '"':
                *w++ = u'"';
                ++p;
                break;
            case '\\':
                *w++ = u'\\';
                ++p;
                break;
            case '/':
                *w++ = u'/';
                ++p;
                break;
            case 'b':
                *w++ = u'\b';
                ++p;
                break;
            case 'f':
                *w++ = u'\f';
                ++p;
                break;
            case 'n':
                *w++ = u'\n';
                ++p;
                break;
            case 'r':
                *w++ = u'\r';
                ++p;
                break;
            case 't':
                *w++ = u'\t';
                ++p;
                break;
            case 'u': {
                auto hex4 = [&](const char* h) -> int {
                    if (q - h < 4)
                        return -1;
                    int v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int d = TextRules::HexDigitValue(char16_t(static_cast<unsigned char>(h[i])));
                        if (d < 0)
                            return -1;
                        v = v * 16 + d;
                    }
                    return v;
                };
                const int u1 = hex4(p + 1);
                if (u1 < 0)
                    return failBool(QStringLiteral("invalid \\u escape"), escape);
                p += 5;
                if (u1 >= 0xDC00 && u1 <= 0xDFFF)
                    return failBool(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                if (u1 >= 0xD800 && u1 <= 0xDBFF) {
                    const int u2 = (q - p >= 6 && p[0] == '\\' && p[1] == 'u') ? hex4(p + 2) : -1;
                    if (u2 < 0xDC00 || u2 > 0xDFFF)
                        return failBool(QStringLiteral("unpaired surrogate in \\u escape"), escape);
                    *w++ = char16_t(u1);
                    *w++ = char16_t(u2);
                    p += 6;
                } else {
                    *w++ = char16_t(u1);
                }
                break;
            }
            default:
                return failBool(QStringLiteral("invalid escape"), escape);
            }
            continue;
        }
        if (c < 0x20)
            return failBool(QStringLiteral("control character in string"), p);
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
                return failBool(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2))
                return failBool(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!cont(p + 1, lo, hi) || !cont(p + 2) || !cont(p + 3))
                return failBool(QStringLiteral("invalid UTF-8"), seq);
            cp = char32_t(c & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
            p += 4;
        } else {
            return failBool(QStringLiteral("invalid UTF-8"), seq);
        }
        if (cp >= 0x10000) {
            *w++ = QChar::highSurrogate(cp);
            *w++ = QChar::lowSurrogate(cp);
        } else {
            *w++ = char16_t(cp);
        }
    }
    out = cutString(wStart, qsizetype(w - wStart));
    m_p = q + 1;
    return true;
}
