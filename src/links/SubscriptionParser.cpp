#include "links/SubscriptionParser.h"

#include "links/ClashConfigParser.h"
#include "links/LinksLog.h"
#include "links/NodeLinkParser.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/TextRules.h"

#include <QtAlgorithms>

#include <algorithm>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

QStringView WithoutLeadingByteOrderMarks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == kByteOrderMark)
        ++i;
    return text.mid(i);
}

QByteArrayView WithoutLeadingByteOrderMarks(QByteArrayView utf8)
{
    while (utf8.startsWith("\xEF\xBB\xBF"))
        utf8 = utf8.sliced(3);
    return utf8;
}

// Bodies run to megabytes: one table look-up per character.
struct Base64Characters
{
    bool member[128];
    constexpr Base64Characters() : member{}
    {
        for (int c = 0; c < 128; ++c)
            member[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '/'
                || c == '=' || c == '_';
    }
};
constexpr Base64Characters kBase64Characters;

bool IsBase64Character(char16_t c)
{
    return c < 128 && kBase64Characters.member[c];
}

// The text of one line at a time. A decoded body is read into one buffer that
// is reused from line to line rather than allocated for every link. A link that
// keeps its line (or a share of it) makes the next line detach the buffer first,
// as any write to a shared QString does, so nothing already read ever changes.
class LineText
{
public:
    QString Read(QStringView line) { return line.toString(); }

    const QString& Read(QByteArrayView line)
    {
        // Nearly every line is ASCII and is widened in place; anything else takes
        // the UTF-8 decoder, whose text is the same for ASCII.
        const qsizetype n = line.size();
        m_text.resize(n);
        char16_t* out = reinterpret_cast<char16_t*>(m_text.data());
        const char* in = line.data();
        qsizetype i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; n - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (_mm_movemask_epi8(v) != 0)
                return Decode(line);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
        }
#endif
        for (; i < n; ++i) {
            const auto c = static_cast<unsigned char>(in[i]);
            if (c >= 0x80)
                return Decode(line);
            out[i] = c;
        }
        return m_text;
    }

private:
    const QString& Decode(QByteArrayView line)
    {
        m_text = QString::fromUtf8(line);
        return m_text;
    }

    QString m_text;
};

qsizetype IndexOf(QStringView text, char c, qsizetype from)
{
    return text.indexOf(QLatin1Char(c), from);
}

// The ends of the lines of a text: the first CR or LF at or after a position.
// Each of the two is searched over whole blocks of memory, and searched again
// only once the reading has passed it, so a text of one kind of break is still
// read in a single pass.
template <class View>
class LineBreaks
{
public:
    explicit LineBreaks(View text) : m_text(text) {}

    qsizetype LineEndFrom(qsizetype from)
    {
        if (m_cr < from)
            m_cr = Find('\r', from);
        if (m_lf < from)
            m_lf = Find('\n', from);
        return std::min(m_cr, m_lf);
    }

private:
    qsizetype Find(char c, qsizetype from) const
    {
        const qsizetype at = IndexOf(m_text, c, from);
        return at < 0 ? m_text.size() : at;
    }

    View m_text;
    qsizetype m_cr = -1;
    qsizetype m_lf = -1;
};

// A decoded body is bytes: one pass finds the next CR or LF, sixteen bytes at
// a time, where two searches would each stop at every line.
template <>
class LineBreaks<QByteArrayView>
{
public:
    explicit LineBreaks(QByteArrayView text) : m_text(text) {}

    qsizetype LineEndFrom(qsizetype from) const
    {
        const char* const p = m_text.data();
        const qsizetype n = m_text.size();
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; n - i >= 16; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            if (breaks != 0)
                return i + qCountTrailingZeroBits(quint32(breaks));
        }
#endif
        for (; i < n; ++i) {
            if (p[i] == '\r' || p[i] == '\n')
                return i;
        }
        return n;
    }

private:
    QByteArrayView m_text;
};

// Reads every non-empty line (split at CR and LF) as a share link.
template <class View>
QList<std::shared_ptr<ServerEntry>> ReadLinks(View text)
{
    QList<std::shared_ptr<ServerEntry>> entries;
    const qsizetype length = text.size();
    LineBreaks<View> breaks(text);
    LineText line;
    NodeLinkParser::Reuse reuse;
    qsizetype start = 0;
    while (start < length) {
        const qsizetype end = breaks.LineEndFrom(start);
        // The link reader trims the line itself.
        if (end > start) {
            if (auto entry = NodeLinkParser::Parse(line.Read(text.sliced(start, end - start)), reuse))
                entries.append(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

} // namespace

QList<std::shared_ptr<ServerEntry>> SubscriptionParser::Parse(const NullableString& body)
{
    if (TextRules::IsNullOrWhiteSpace(body))
        return {};

    const std::optional<QByteArray> decoded = TryDecodeBase64Payload(*body);
    const QByteArrayView decodedText = decoded ? WithoutLeadingByteOrderMarks(QByteArrayView(*decoded)) : QByteArrayView();
    const QStringView plainText = decoded ? QStringView() : WithoutLeadingByteOrderMarks(QStringView(*body));

    QList<std::shared_ptr<ServerEntry>> entries = decoded ? ReadLinks(decodedText) : ReadLinks(plainText);
    if (!entries.isEmpty())
        return entries;

    // No line was a link: the body may be a Clash document. Whatever that reading
    // finds wrong (invalid YAML included) means the body held no servers.
    try {
        return ClashConfigParser::Parse(decoded ? QString::fromUtf8(decodedText) : plainText.toString()).Nodes;
    } catch (const std::exception& e) {
        // The reason names a position in the body at most, never its content.
        qCInfo(lcLinks) << "Subscription body holds neither share links nor a Clash document:" << e.what();
        return {};
    }
}

std::optional<QByteArray> SubscriptionParser::TryDecodeBase64Payload(QStringView body)
{
    const QStringView trimmed = WithoutLeadingByteOrderMarks(TextRules::TrimView(body));

    if (trimmed.isEmpty())
        return std::nullopt;

    // Most bodies are one unbroken run of Base64: read in a single pass. What
    // that pass refuses is looked at character by character below.
    if (std::optional<QByteArray> bytes = Base64Text::DecodeTolerantUnbroken(trimmed)) {
        if (bytes->contains('\0'))
            return std::nullopt;
        return bytes;
    }

    // White space anywhere (line breaks of wrapped base64 included) is dropped;
    // any other character outside the two base64 alphabets means plain text.
    qsizetype whiteSpace = 0;
    for (const QChar c : trimmed) {
        if (IsBase64Character(c.unicode()))
            continue;
        if (!TextRules::IsWhiteSpace(c))
            return std::nullopt;
        ++whiteSpace;
    }
    QString compact;
    QStringView payload = trimmed;
    if (whiteSpace > 0) {
        compact.resize(trimmed.size() - whiteSpace);
        QChar* out = compact.data();
        for (const QChar c : trimmed) {
            if (IsBase64Character(c.unicode()))
                *out++ = c;
        }
        payload = compact;
    }
    if (payload.isEmpty())
        return std::nullopt;

    // The same decoding as NodeLinkParser::TryBase64Decode (either alphabet,
    // padding optional), kept as bytes: UTF-8 is read line by line later, which
    // gives the same text since CR and LF never occur inside a UTF-8 sequence.
    std::optional<QByteArray> bytes = Base64Text::DecodeTolerant(payload);
    if (!bytes || bytes->contains('\0'))
        return std::nullopt;
    return bytes;
}
