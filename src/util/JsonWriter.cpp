#include "util/JsonWriter.h"

#include "util/HugePages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// What one ASCII character becomes inside a string literal: nothing (written
// as it is) or an escape of up to six bytes.
struct AsciiEscape
{
    char len = 0;
    char text[6] = {};
};

using EscapeTable = std::array<AsciiEscape, 128>;

constexpr EscapeTable makeTable(bool strict)
{
    EscapeTable t{};
    auto unicodeEscape = [](AsciiEscape& e, unsigned c) {
        e.len = 6;
        e.text[0] = '\\';
        e.text[1] = 'u';
        e.text[2] = '0';
        e.text[3] = '0';
        e.text[4] = hexDigits[(c >> 4) & 0xF];
        e.text[5] = hexDigits[c & 0xF];
    };
    auto shortEscape = [](AsciiEscape& e, char c) {
        e.len = 2;
        e.text[0] = '\\';
        e.text[1] = c;
    };
    for (unsigned c = 0; c < 0x20; ++c)
        unicodeEscape(t[c], c);
    unicodeEscape(t[0x7F], 0x7F);
    shortEscape(t['\b'], 'b');
    shortEscape(t['\t'], 't');
    shortEscape(t['\n'], 'n');
    shortEscape(t['\f'], 'f');
    shortEscape(t['\r'], 'r');
    shortEscape(t['\\'], '\\');
    if (strict) {
        // The default encoder treats the quotation mark like the other
        // HTML-sensitive characters.
        for (char c : {'"', '&', '\'', '+', '<', '>', '`'})
            unicodeEscape(t[unsigned(c)], unsigned(c));
    } else {
        shortEscape(t['"'], '"');
    }
    return t;
}

// Made when compiling: a table made on first use would cost a check of its
// guard at every string written.
constexpr EscapeTable relaxedTable = makeTable(false);
constexpr EscapeTable strictTable = makeTable(true);

const EscapeTable& tableFor(JsonStyle style)
{
    return style == JsonStyle::Storage ? relaxedTable : strictTable;
}

inline char* putUnicodeEscape(char* p, char16_t c)
{
    p[0] = '\\';
    p[1] = 'u';
    p[2] = hexDigits[(c >> 12) & 0xF];
    p[3] = hexDigits[(c >> 8) & 0xF];
    p[4] = hexDigits[(c >> 4) & 0xF];
    p[5] = hexDigits[c & 0xF];
    return p + 6;
}

// Characters the relaxed form still escapes besides the controls: those that
// are not assigned, printable characters (format characters, private use,
// line and paragraph separators and the white space other than the plain blank).
inline char* putBool(char* p, bool b)
{
    if (b) {
        std::memcpy(p, "true", 4);
        return p + 4;
    }
    std::memcpy(p, "false", 5);
    return p + 5;
}

inline bool relaxedEscapes(char16_t c)
{
    switch (QChar::category(char32_t(c))) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
        return true;
    default:
        return false;
    }
}

} // namespace

JsonWriter::JsonWriter(JsonStyle style) : m_style(style)
{
    m_hasItems.reserve(16);
}

namespace {

// Buffers below this are left to the heap as they are: only big ones are
// faulted in at once and kept for the next write.
constexpr size_t BigBytes = 1024 * 1024;
// The most a kept buffer may hold on to (a server list of about 50,000).
constexpr qsizetype KeptMost = 64 * 1024 * 1024;

// Whether huge pages come where they are asked for: not where the system has
// them off, nor in a process that turned them off for itself.
bool hugePagesOn()
{
    static const bool on = [] {
        if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) > 0)
            return false;
        const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[64] = {};
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return n > 0 && std::strstr(text, "[never]") == nullptr;
    }();
    return on;
}

// A big buffer (or the new part of one) about to be written whole is asked
// for in huge pages; the parts outside them (its ragged ends, all of a part too
// small to hold one, or all of it where there are no huge pages) are faulted
// in with one call rather than a trap for every page the writing touches first
// (here a first touch costs tens of microseconds). Only hints: where the
// system cannot, the writing faults the pages in as ever.
void prepareBigBuffer(void* data, size_t bytes)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = at & ~uintptr_t(4095);
    const uintptr_t last = at + bytes;
    const HugePages::Span huge = hugePagesOn() ? HugePages::Advise(data, bytes) : HugePages::Span{};
    const uintptr_t begin = huge.IsEmpty() ? last : huge.Begin;
    const uintptr_t end = huge.IsEmpty() ? last : huge.End;
#if defined(MADV_POPULATE_WRITE)
    madvise(reinterpret_cast<void*>(first), begin - first, MADV_POPULATE_WRITE);
    if (last > end)
        madvise(reinterpret_cast<void*>(end), last - end, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(first);
#endif
}

// The big buffers of the last writes, one of each kind: the text written and
// the wide text made from it. Each is shared with the text handed out, so it
// costs nothing while the caller holds that; once the caller lets go it is the
// only holder, and the next write of about that size finds its pages there.
class KeptBuffers
{
public:
    QByteArray takeBytes()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_bytes, QByteArray());
    }
    void keepBytes(const QByteArray& bytes)
    {
        if (!worthKeeping(bytes.capacity()))
            return;
        std::lock_guard lock(m_mutex);
        m_bytes = bytes;
    }
    QString takeText()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_text, QString());
    }
    void keepText(const QString& text)
    {
        if (!worthKeeping(text.capacity() * qsizetype(sizeof(char16_t))))
            return;
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    void release()
    {
        // Freed outside the lock: a big buffer's unmapping takes a while.
        QByteArray bytes;
        QString text;
        {
            std::lock_guard lock(m_mutex);
            bytes.swap(m_bytes);
            text.swap(m_text);
        }
    }
    qsizetype keptBytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes.capacity() + m_text.capacity() * qsizetype(sizeof(char16_t));
    }

private:
    static bool worthKeeping(qsizetype bytes) { return bytes >= qsizetype(BigBytes) && bytes <= KeptMost; }

    std::mutex m_mutex;
    QByteArray m_bytes;
    QString m_text;
};

KeptBuffers& keptBuffers()
{
    static KeptBuffers kept;
    return kept;
}

// Room for a wide text of `units` to be written whole: the kept one when nobody
// else holds it and it is big enough, else fresh memory faulted in at once.
QString wideBuffer(qsizetype units)
{
    if (size_t(units) * sizeof(char16_t) >= BigBytes) {
        QString kept = keptBuffers().takeText();
        if (kept.isDetached() && kept.capacity() >= units) {
            kept.resize(units);
            return kept;
        }
    }
    QString out(units, Qt::Uninitialized);
    if (size_t(units) * sizeof(char16_t) >= BigBytes)
        prepareBigBuffer(out.data(), size_t(units) * sizeof(char16_t));
    return out;
}

} // namespace

void JsonWriter::ReleaseKeptBuffers()
{
    keptBuffers().release();
}

qsizetype JsonWriter::KeptBytes()
{
    return keptBuffers().keptBytes();
}

const QByteArray& JsonWriter::buffer() const
{
    m_out.resize(m_size);
    // The caller may copy the buffer and share its data: the next write
    // goes through a detaching resize first.
    m_data = nullptr;
    return m_out;
}

QByteArray JsonWriter::take()
{
    m_out.resize(m_size);
    QByteArray out = std::move(m_out);
    keptBuffers().keepBytes(out);
    m_out = QByteArray();
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_depth = 0;
    m_hasItems.clear();
    m_afterKey = false;
    return out;
}

QByteArray JsonWriter::takePiece()
{
    const qsizetype written = m_size;
    m_out.resize(m_size);
    QByteArray piece = std::move(m_out);
    m_out = QByteArray();
    m_data = nullptr;
    m_size = 0;
    // The next piece is likely about as long as this one: grow() reserves
    // twice the capacity it knows.
    m_capacity = written / 2;
    return piece;
}

void JsonWriter::reserveBytes(qsizetype capacity)
{
    m_capacity = capacity;
    // The buffer's own pages were seen to when it was made; a shared one is
    // copied into new memory.
    const qsizetype ready = m_out.isDetached() ? m_out.capacity() : 0;
    const bool big = size_t(capacity) >= BigBytes;
    // Only where the buffer would be made afresh anyway.
    if (big && ready < capacity && adoptKeptBuffer(capacity))
        return;
    m_out.resize(m_capacity);
    m_data = m_out.data();
    // A big output (a whole server list) is written in one go.
    if (big && capacity > ready)
        prepareBigBuffer(m_data + ready, size_t(capacity - ready));
}

bool JsonWriter::adoptKeptBuffer(qsizetype capacity)
{
    QByteArray kept = keptBuffers().takeBytes();
    // Still held elsewhere (a text handed out and not yet let go): writing
    // into it would copy it first, which costs more than fresh memory.
    if (!kept.isDetached())
        return false;
    const qsizetype ready = kept.capacity();
    kept.resize(capacity);
    std::memcpy(kept.data(), m_out.constData(), size_t(m_size));
    m_out = std::move(kept);
    m_data = m_out.data();
    if (capacity > ready)
        prepareBigBuffer(m_data + ready, size_t(capacity - ready));
    return true;
}

void JsonWriter::expectMore(qsizetype bytes)
{
    const qsizetype need = m_size + bytes;
    if (m_data && need <= m_capacity)
        return;
    reserveBytes(std::max(need, m_size + 256));
}

char* JsonWriter::grow(qsizetype extra)
{
    char* p = room(extra);
    m_size += extra;
    return p;
}

char* JsonWriter::room(qsizetype extra)
{
    const qsizetype need = m_size + extra;
    if (!m_data || need > m_capacity) [[unlikely]]
        reserveBytes(std::max({need, m_capacity * 2, qsizetype(256)}));
    return m_data + m_size;
}

void JsonWriter::finish(const char* end)
{
    m_size = qsizetype(end - m_data);
}

void JsonWriter::append(const char* data, qsizetype len)
{
    char* p = grow(len);
    std::memcpy(p, data, size_t(len));
}

void JsonWriter::append(char c)
{
    *grow(1) = c;
}

namespace {
// A line break and the indent of the deepest level most documents reach, copied
// whole: the copy may run past the indent into room the caller has made.
constexpr int IndentCopy = 32;
constexpr int ShallowDepth = (IndentCopy - 2) / 2;
struct LineBreak
{
    char text[IndentCopy];
    constexpr LineBreak() : text{}
    {
        text[0] = '\r';
        text[1] = '\n';
        for (int i = 2; i < IndentCopy; ++i)
            text[i] = ' ';
    }
};
constexpr LineBreak lineBreak;
} // namespace

char* JsonWriter::putLineBreak(char* p) const
{
    if (m_style == JsonStyle::Compact)
        return p;
    if (m_depth <= ShallowDepth) {
        std::memcpy(p, lineBreak.text, IndentCopy);
        return p + 2 + 2 * m_depth;
    }
    p[0] = '\r';
    p[1] = '\n';
    std::memset(p + 2, ' ', size_t(2 * m_depth));
    return p + 2 + 2 * m_depth;
}

char* JsonWriter::putSeparator(char* p)
{
    if (m_afterKey) {
        m_afterKey = false;
        return p;
    }
    if (m_depth == 0)
        return p;
    char& hasItems = m_hasItems[size_t(m_depth - 1)];
    if (hasItems)
        *p++ = ',';
    else
        hasItems = 1;
    return putLineBreak(p);
}

char* JsonWriter::roomForValue(qsizetype extra)
{
    // A comma, the line break and the indent, copied whole (see putLineBreak).
    return room(extra + 1 + IndentCopy + 2 * qsizetype(m_depth));
}

void JsonWriter::newline()
{
    char* p = room(IndentCopy + 2 * qsizetype(m_depth));
    finish(putLineBreak(p));
}

void JsonWriter::beginObject()
{
    openContainer('{');
}

void JsonWriter::endObject()
{
    closeContainer('}');
}

void JsonWriter::beginArray()
{
    openContainer('[');
}

void JsonWriter::endArray()
{
    closeContainer(']');
}

void JsonWriter::openContainer(char bracket)
{
    char* p = putSeparator(roomForValue(1));
    *p++ = bracket;
    finish(p);
    ++m_depth;
    m_hasItems.push_back(0);
}

void JsonWriter::closeContainer(char bracket)
{
    Q_ASSERT(m_depth > 0);
    const bool had = m_hasItems.back();
    m_hasItems.pop_back();
    --m_depth;
    char* p = room(1 + IndentCopy + 2 * qsizetype(m_depth));
    // Only a container with elements gets its closing bracket on a line of its own; an empty one is "[]" or "{}".
    if (had)
        p = putLineBreak(p);
    *p++ = bracket;
    finish(p);
}

char* JsonWriter::putColon(char* p) const
{
    *p++ = ':';
    if (m_style != JsonStyle::Compact)
        *p++ = ' ';
    return p;
}

char* JsonWriter::putAfterKey(char* p)
{
    m_afterKey = true;
    return putColon(p);
}

void JsonWriter::key(QStringView name)
{
    char* p = putSeparator(roomForValue(name.size() * 6 + 12));
    p = putEscaped(p, name);
    finish(putAfterKey(p));
}

namespace {

// Texts written from code (keys, fixed values) are plain ASCII almost always:
// those are copied whole, in one go with what goes before and after them.
bool isPlain(const EscapeTable& table, QLatin1StringView s)
{
    const char* d = s.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(d[i]);
        if (c >= 0x80 || table[c].len != 0)
            return false;
    }
    return true;
}

char* putPlain(char* p, QLatin1StringView s)
{
    *p++ = '"';
    std::memcpy(p, s.data(), size_t(s.size()));
    p += s.size();
    *p++ = '"';
    return p;
}

} // namespace

void JsonWriter::key(QLatin1StringView name)
{
    if (!isPlain(tableFor(m_style), name)) {
        key(QStringView(QString(name)));
        return;
    }
    char* p = putSeparator(roomForValue(name.size() + 4));
    finish(putAfterKey(putPlain(p, name)));
}

void JsonWriter::nullValue()
{
    char* p = putSeparator(roomForValue(4));
    std::memcpy(p, "null", 4);
    finish(p + 4);
}

void JsonWriter::value(bool b)
{
    finish(putBool(putSeparator(roomForValue(5)), b));
}

void JsonWriter::value(qint64 v)
{
    char* p = putSeparator(roomForValue(24));
    finish(std::to_chars(p, p + 24, v).ptr);
}

void JsonWriter::value(quint64 v)
{
    char* p = putSeparator(roomForValue(24));
    finish(std::to_chars(p, p + 24, v).ptr);
}

void JsonWriter::value(double v)
{
    const QByteArray text = JsonValue::doubleText(v);
    numberText(text);
}

void JsonWriter::value(QStringView s)
{
    char* p = putSeparator(roomForValue(s.size() * 6 + 10));
    finish(putEscaped(p, s));
}

void JsonWriter::value(QLatin1StringView s)
{
    if (!isPlain(tableFor(m_style), s)) {
        value(QStringView(QString(s)));
        return;
    }
    finish(putPlain(putSeparator(roomForValue(s.size() + 2)), s));
}

void JsonWriter::value(const std::optional<QString>& s)
{
    if (s)
        value(QStringView(*s));
    else
        nullValue();
}

void JsonWriter::numberText(QByteArrayView text)
{
    char* p = putSeparator(roomForValue(text.size()));
    std::memcpy(p, text.data(), size_t(text.size()));
    finish(p + text.size());
}

void JsonWriter::value(const JsonValue& v)
{
    switch (v.type()) {
    case JsonValue::Type::Null:
        nullValue();
        break;
    case JsonValue::Type::Bool:
        value(v.toBool());
        break;
    case JsonValue::Type::Number: {
        numberText(v.numberTextView());
        break;
    }
    case JsonValue::Type::String:
        value(QStringView(*v.stringPtr()));
        break;
    case JsonValue::Type::Array: {
        beginArray();
        for (const JsonValue& item : *v.arrayPtr())
            value(item);
        endArray();
        break;
    }
    case JsonValue::Type::Object: {
        const JsonObject& o = *v.objectPtr();
        beginObject();
        const qsizetype n = o.size();
        for (qsizetype i = 0; i < n; ++i)
            member(QStringView(o.keyAt(i)), o.valueAt(i));
        endObject();
        break;
    }
    }
}

// A key with a plain value (most members) is written in one go: one check
// for room, no state carried from the key to its value.
void JsonWriter::member(QStringView name, const JsonValue& v)
{
    const qsizetype keyRoom = name.size() * 6 + 4;
    switch (v.type()) {
    case JsonValue::Type::String: {
        const QString& s = *v.stringPtr();
        char* p = putSeparator(roomForValue(keyRoom + s.size() * 6 + 10));
        p = putEscaped(p, name);
        p = putEscaped(putColon(p), s);
        finish(p);
        return;
    }
    case JsonValue::Type::Number: {
        const QByteArrayView text = v.numberTextView();
        char* p = putSeparator(roomForValue(keyRoom + text.size()));
        p = putColon(putEscaped(p, name));
        std::memcpy(p, text.data(), size_t(text.size()));
        finish(p + text.size());
        return;
    }
    case JsonValue::Type::Null:
    case JsonValue::Type::Bool: {
        char* p = putSeparator(roomForValue(keyRoom + 5));
        p = putColon(putEscaped(p, name));
        if (v.isNull()) {
            std::memcpy(p, "null", 4);
            p += 4;
        } else {
            p = putBool(p, v.toBool());
        }
        finish(p);
        return;
    }
    case JsonValue::Type::Array:
    case JsonValue::Type::Object:
        key(name);
        value(v);
        return;
    }
}

#if defined(__SSE2__)
namespace {

// Copies leading UTF-16 units that need no escaping, eight at a time, as
// bytes; returns how many were copied. Stops before the first block holding
// anything else, which the caller then handles unit by unit.
// Whether any of eight UTF-16 units needs more than a plain byte.
inline bool anySpecial(__m128i v, bool strict)
{
    const __m128i highBits = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const __m128i space = _mm_set1_epi16(0x20);
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi16(x, _mm_set1_epi16(short(c))); };
    // Units of 0x80 and above fail the first test; the signed compare
    // flags the controls below 0x20.
    __m128i special = _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, highBits), zero), _mm_set1_epi16(-1));
    special = _mm_or_si128(special, _mm_cmplt_epi16(v, space));
    special = _mm_or_si128(special, _mm_or_si128(eq(v, '"'), eq(v, '\\')));
    special = _mm_or_si128(special, eq(v, 0x7F));
    if (strict) {
        special = _mm_or_si128(special, _mm_or_si128(eq(v, '&'), eq(v, '\'')));
        special = _mm_or_si128(special, _mm_or_si128(eq(v, '+'), eq(v, '`')));
        special = _mm_or_si128(special, _mm_or_si128(eq(v, '<'), eq(v, '>')));
    }
    return _mm_movemask_epi8(special) != 0;
}

qsizetype copyPlainRun(const char16_t* u, qsizetype n, char* out, bool strict)
{
    qsizetype i = 0;
    while (n - i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        if (anySpecial(v, strict))
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        i += 8;
    }
    return i;
}

// The last n (< 8) units, when none needs escaping (keys and most values are
// that short): copied with a few block operations that read and write only
// those units, from both ends when they overlap. False leaves them to the
// unit-by-unit path.
bool copyPlainTail(const char16_t* u, qsizetype n, char* out, bool strict)
{
    if (n >= 4) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, u, 8);
        std::memcpy(&tail, u + n - 4, 8);
        const __m128i v = _mm_set_epi64x(qint64(tail), qint64(head));
        if (anySpecial(v, strict))
            return false;
        const uint64_t bytes = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
        const uint32_t first = uint32_t(bytes);
        const uint32_t last = uint32_t(bytes >> 32);
        std::memcpy(out, &first, 4);
        std::memcpy(out + n - 4, &last, 4);
        return true;
    }
    // One to three units: the same test on them with harmless units around.
    alignas(16) char16_t block[8] = {u'a', u'a', u'a', u'a', u'a', u'a', u'a', u'a'};
    for (qsizetype i = 0; i < n; ++i)
        block[i] = u[i];
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    if (anySpecial(v, strict))
        return false;
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(block[i]);
    return true;
}

} // namespace
#endif

void JsonWriter::writeEscaped(QStringView s)
{
    finish(putEscaped(room(s.size() * 6 + 10), s));
}

// The caller makes room for the worst case: every UTF-16 unit a six-byte escape.
char* JsonWriter::putEscaped(char* p, QStringView s) const
{
    const EscapeTable& table = tableFor(m_style);
    const bool strict = m_style != JsonStyle::Storage;
    const qsizetype n = s.size();
    *p++ = '"';
    const char16_t* u = s.utf16();
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        const qsizetype plain = copyPlainRun(u + i, n - i, p, strict);
        p += plain;
        i += plain;
        if (i < n && n - i < 8) {
            // After a run the last eight units are read again, ending at the
            // end: those the run copied come out as the same bytes.
            const qsizetype rest = n - i;
            if (i >= 8 ? copyPlainRun(u + n - 8, 8, p - (8 - rest), strict) == 8 : copyPlainTail(u + i, rest, p, strict)) {
                p += rest;
                break;
            }
        }
        // The block that stopped the run goes unit by unit.
        const qsizetype blockEnd = std::min(n, i + 8);
#else
        const qsizetype blockEnd = n;
#endif
        for (; i < blockEnd; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                const AsciiEscape& e = table[c];
                if (e.len == 0) {
                    *p++ = char(c);
                } else {
                    std::memcpy(p, e.text, size_t(e.len));
                    p += e.len;
                }
                continue;
            }
            if (QChar::isSurrogate(c)) {
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                    // Both forms write characters beyond the BMP as their surrogate pair.
                    p = putUnicodeEscape(p, c);
                    p = putUnicodeEscape(p, u[++i]);
                } else {
                    // A lone surrogate is not text; it becomes the replacement character.
                    p = putUnicodeEscape(p, u'\uFFFD');
                }
                continue;
            }
            if (strict || relaxedEscapes(c)) {
                p = putUnicodeEscape(p, c);
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else {
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
    }
    *p++ = '"';
    return p;
}

void JsonWriter::writeEscaped(QLatin1StringView s)
{
    if (!isPlain(tableFor(m_style), s)) {
        writeEscaped(QStringView(QString(s)));
        return;
    }
    char* p = grow(s.size() + 2);
    putPlain(p, s);
}

namespace {

// What writing a value takes when every string is plain ASCII: exact for the
// structure and a lower bound for the text of a small value, an estimate for
// a long array. Sizing the buffer from it spares the
// copies of growing a big output step by step.
qsizetype estimatedSize(const JsonValue& v, qsizetype depth, bool indented)
{
    const qsizetype lineBreak = indented ? 2 + 2 * (depth + 1) : 0;
    switch (v.type()) {
    case JsonValue::Type::Null:
    case JsonValue::Type::Bool:
        return 5;
    case JsonValue::Type::Number:
        return v.numberTextView().size();
    case JsonValue::Type::String:
        return v.stringPtr()->size() + 2;
    case JsonValue::Type::Array: {
        // A long array (a server list) is sized from its first elements: they
        // are alike, and walking the whole document twice costs more than the
        // rare copy when the guess falls short.
        constexpr qsizetype Sample = 64;
        const JsonArray& a = *v.arrayPtr();
        const qsizetype count = a.size();
        const qsizetype sampled = std::min(count, Sample);
        qsizetype items = 0;
        for (qsizetype i = 0; i < sampled; ++i)
            items += 1 + lineBreak + estimatedSize(a.at(i), depth + 1, indented);
        if (count > sampled) {
            const qsizetype rest = items / sampled * (count - sampled);
            items += rest + rest / 4;
        }
        return 2 + lineBreak + items;
    }
    case JsonValue::Type::Object: {
        const JsonObject& o = *v.objectPtr();
        qsizetype n = 2 + lineBreak;
        for (qsizetype i = 0; i < o.size(); ++i)
            n += 5 + lineBreak + o.keyAt(i).size() + estimatedSize(o.valueAt(i), depth + 1, indented);
        return n;
    }
    }
    return 0;
}

} // namespace

QByteArray JsonWriter::write(const JsonValue& value, JsonStyle style)
{
    JsonWriter w(style);
    if (value.isArray() || value.isObject()) {
        const qsizetype n = estimatedSize(value, 0, style != JsonStyle::Compact);
        w.reserveBytes(n + n / 8 + 256);
    }
    w.value(value);
    return w.take();
}

QString JsonWriter::writeString(const JsonValue& value, JsonStyle style)
{
    return widened(write(value, style), style);
}

QString JsonWriter::takeString()
{
    return widened(take(), m_style);
}

QString JsonWriter::widened(const QByteArray& bytes, JsonStyle style)
{
    if (style == JsonStyle::Storage)
        return QString::fromUtf8(bytes);
    // The strict forms escape everything outside ASCII, so each byte is one
    // unit (a number text given from outside is checked on the way). A big
    // result (a core configuration of a thousand servers) goes into the kept
    // wide buffer when it is free, else into fresh memory faulted in at once.
    const qsizetype n = bytes.size();
    QString out = wideBuffer(n);
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    const char* p = bytes.constData();
    const char* const end = p + n;
    unsigned char high = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i seen = zero;
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        seen = _mm_or_si128(seen, v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(v, zero));
        p += 16;
        w += 16;
    }
    high = _mm_movemask_epi8(seen) ? 0x80 : 0;
#endif
    while (p < end) {
        high |= static_cast<unsigned char>(*p);
        *w++ = char16_t(static_cast<unsigned char>(*p++));
    }
    if (high & 0x80)
        return QString::fromUtf8(bytes);
    keptBuffers().keepText(out);
    return out;
}

QByteArray JsonWriter::quote(QStringView text, JsonStyle style)
{
    JsonWriter w(style);
    w.writeEscaped(text);
    return w.take();
}
