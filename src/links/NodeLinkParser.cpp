#include "links/NodeLinkParser.h"

#include "links/EchSettings.h"
#include "links/FinalmaskJson.h"
#include "links/XhttpSettings.h"
#include "models/ServerEntry.h"
#include "util/Base64Text.h"
#include "util/IpAddressRules.h"
#include "util/JsonParser.h"
#include "util/JsonReader.h"
#include "util/PercentEncoding.h"
#include "util/TextRules.h"
#include "util/UnitSearch.h"
#include "util/UriParts.h"

#include <QVarLengthArray>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using EntryPtr = std::shared_ptr<ServerEntry>;

// A reader rejects a link by returning null (helpers: an empty optional);
// rejecting is common in real subscriptions and stays off the exception path.

// Option values that nearly every link of a body repeats (a security mode, a
// transport, a fingerprint, a flow, a flag) are handed out as one shared text
// each rather than copied for every link: a body of thousands of links then
// makes far fewer allocations, and its entries take less memory.
constexpr QStringView kCommonValues[] = {
    u"none",       u"tls",     u"reality", u"tcp",  u"ws",    u"grpc",    u"xhttp",  u"httpupgrade", u"h2",
    u"chrome",     u"firefox", u"safari",  u"edge", u"ios",   u"android", u"random", u"randomized",  u"xtls-rprx-vision",
    u"salamander", u"1",       u"0",       u"true", u"false",
};
constexpr qsizetype kLongestCommonValue = 16;

// The common values chained by length: every option value of every link is
// looked up, and its length alone rules out all but two or three candidates.
struct CommonValuesByLength
{
    qint8 first[kLongestCommonValue + 1];
    qint8 next[std::size(kCommonValues)];
};

constexpr CommonValuesByLength MakeCommonValuesByLength()
{
    CommonValuesByLength index{};
    for (qint8& f : index.first)
        f = -1;
    for (qsizetype i = qsizetype(std::size(kCommonValues)) - 1; i >= 0; --i) {
        const qsizetype n = kCommonValues[i].size();
        index.next[i] = index.first[n];
        index.first[n] = qint8(i);
    }
    return index;
}

constexpr CommonValuesByLength kCommonValuesByLength = MakeCommonValuesByLength();
static_assert(std::size(kCommonValues) < 128);

// The shared text of a common value, or null.
const QString* CommonValue(QStringView value)
{
    static const auto common = [] {
        std::array<QString, std::size(kCommonValues)> texts;
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = kCommonValues[i].toString();
        return texts;
    }();
    const qsizetype n = value.size();
    if (n > 0 && n <= kLongestCommonValue) {
        const char16_t* const v = value.utf16();
        for (qint8 i = kCommonValuesByLength.first[n]; i >= 0; i = kCommonValuesByLength.next[i]) {
            const char16_t* const c = kCommonValues[i].utf16();
            if (c[0] == v[0] && std::equal(v, v + n, c))
                return &common[size_t(i)];
        }
    }
    return nullptr;
}

// The text of an option value, percent-decoded where it holds a "%" (`escaped`).
// `known`, when given, is a text the entry already holds (its host, say): a value
// equal to it shares it.
QString ValueText(QStringView value, bool escaped, const QString* known)
{
    if (escaped)
        return PercentEncoding::Decode(value);
    if (const QString* common = CommonValue(value))
        return *common;
    if (known && !value.isEmpty() && QStringView(*known) == value)
        return *known;
    return value.toString();
}

// Query keys compare ordinally ignoring case; values are never null; the
// later of two equal keys wins.
//
// A link has a dozen keys at most and is asked for a few dozen: a short list
// searched from its end beats hashing, and keys are compared in place (no
// folded copies). Keys the reader asks for are ASCII; a key of the link is
// folded unit by unit, ASCII by the table, anything else by its Unicode upper
// case as before. Values stay views into the link until one is asked for, so
// the keys no reader uses cost nothing.
class Query
{
public:
    static Query Parse(QStringView query)
    {
        Query result;
        while (query.startsWith(u'?'))
            query = query.mid(1);
        // One pass over the text finds each piece's end, its first "=" and
        // whether its key or its value holds an escape.
        const char16_t* const q = reinterpret_cast<const char16_t*>(query.utf16());
        const qsizetype n = query.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype start = i;
            qsizetype eq = -1;
            bool keyEscaped = false;
            bool valueEscaped = false;
            for (;; ++i) {
                i = NextSpecial(q, i, n);
                if (i == n || q[i] == u'&')
                    break;
                if (q[i] == u'=') {
                    if (eq < 0)
                        eq = i;
                } else {
                    (eq < 0 ? keyEscaped : valueEscaped) = true;
                }
            }
            const qsizetype end = i++;
            if (end == start)
                continue;
            const QStringView rawKey = query.sliced(start, (eq >= 0 ? eq : end) - start);
            Item item;
            if (keyEscaped) {
                item.ownedKey = PercentEncoding::Decode(rawKey);
                item.key = item.ownedKey;
            } else {
                item.key = rawKey;
            }
            if (eq >= 0)
                item.value = query.sliced(eq + 1, end - eq - 1);
            item.valueEscaped = valueEscaped;
            const quint64 tag = Tag(item.key);
            result.m_tags.append(tag);
            result.m_tagBits |= TagBit(tag);
            result.m_items.append(std::move(item));
        }
        return result;
    }

    bool Has(QStringView key) const { return Find(key) != nullptr; }

    // The value of the first key the link has (even when empty), else the fallback.
    // A value equal to `known` shares its text (see ValueText).
    std::optional<QString> FirstOf(std::initializer_list<QStringView> keys, std::optional<QString> fallback = QString(),
                                   const QString* known = nullptr) const
    {
        for (const QStringView key : keys) {
            if (const Item* item = Find(key))
                return ValueText(item->value, item->valueEscaped, known);
        }
        return fallback;
    }

    // The value of the key, else the empty text.
    QString Get(QStringView key, const QString* known = nullptr) const
    {
        const Item* item = Find(key);
        return item ? ValueText(item->value, item->valueEscaped, known) : QString();
    }

private:
    // The first "&", "=" or "%" of q at or after `from`, else n; eight units at
    // a time where the processor allows.
    static qsizetype NextSpecial(const char16_t* q, qsizetype from, qsizetype n)
    {
        qsizetype i = from;
#if defined(__SSE2__)
        const __m128i amp = _mm_set1_epi16(short(u'&'));
        const __m128i eq = _mm_set1_epi16(short(u'='));
        const __m128i pct = _mm_set1_epi16(short(u'%'));
        for (; n - i >= 8; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, eq)), _mm_cmpeq_epi16(v, pct));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0)
                return i + qCountTrailingZeroBits(quint32(mask)) / 2;
        }
#endif
        for (; i < n; ++i) {
            if (q[i] == u'&' || q[i] == u'=' || q[i] == u'%')
                return i;
        }
        return n;
    }

    struct Item
    {
        QStringView key;           // into the link, or into ownedKey's data (which moves with it)
        QString ownedKey;          // the percent-decoded key, when it had escapes
        QStringView value;         // raw, into the link
        bool valueEscaped = false; // the value holds a "%"
    };

    static char16_t FoldUnit(char16_t c)
    {
        if (c < 0x80)
            return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
        return QChar::toUpper(c);
    }

    static bool SameKey(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (FoldUnit(a[i].unicode()) != FoldUnit(b[i].unicode()))
                return false;
        }
        return true;
    }

    // A key's length and its folded first unit. Equal keys have equal tags, and
    // the tags of nearly all different keys differ: a search compares tags and
    // the text of a key only where they agree.
    static quint64 Tag(QStringView key)
    {
        return key.isEmpty() ? 0 : (quint64(key.size()) << 16) | FoldUnit(key.front().unicode());
    }

    // One bit of a 64-bit set per tag: most keys a reader asks for are not in
    // the link, and the set says so without a search.
    static quint64 TagBit(quint64 tag)
    {
        return quint64(1) << ((tag * 0x9E3779B97F4A7C15ull) >> 58);
    }

    const Item* Find(QStringView key) const
    {
        const quint64 tag = Tag(key);
        if ((m_tagBits & TagBit(tag)) == 0)
            return nullptr;
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (m_tags[i] == tag && SameKey(m_items[i].key, key))
                return &m_items[i];
        }
        return nullptr;
    }

    QVarLengthArray<Item, 16> m_items;
    QVarLengthArray<quint64, 16> m_tags; // Tag of each item's key, in step with m_items
    quint64 m_tagBits = 0;               // TagBit of every item's tag
};

bool IsTruthy(const std::optional<QString>& text)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return false;
    return *text == QLatin1String("1") || TextRules::EqualsIgnoreCase(*text, u"true") || TextRules::EqualsIgnoreCase(*text, u"yes");
}

bool AllowInsecureRule(const Query& query)
{
    return IsTruthy(query.Get(u"allowInsecure")) || IsTruthy(query.Get(u"insecure"));
}

QString EncryptionLabel(const NullableString& security)
{
    if (security == QStringLiteral("reality"))
        return QStringLiteral("Reality");
    if (security == QStringLiteral("tls"))
        return QStringLiteral("TLS");
    return QStringLiteral("None");
}

struct HostPort
{
    QString Host;
    int Port = 0;
};

// Host and port of the ss readers: lenient about the port's range.
std::optional<HostPort> SplitHostPort(QStringView text)
{
    HostPort result;
    if (text.startsWith(u'[')) {
        const qsizetype close = UnitSearch::IndexOf(text, u']');
        if (close < 0 || close + 2 > text.size())
            return std::nullopt;
        const auto port = TextRules::ParseInt32(text.mid(close + 2));
        if (!port)
            return std::nullopt;
        result.Host = text.mid(1, close - 1).toString();
        result.Port = *port;
        return result;
    }
    const qsizetype colon = UnitSearch::LastIndexOf(text, u':');
    if (colon < 0) {
        result.Host = text.toString();
        return result;
    }
    const auto port = TextRules::ParseInt32(text.mid(colon + 1));
    if (!port)
        return std::nullopt;
    result.Host = text.left(colon).toString();
    result.Port = *port;
    return result;
}

// Host and port of the socks5 reader: a checked host and a port of 1..65535.
bool TrySplitStrictHostPort(QStringView text, HostPort& result)
{
    QStringView portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u"]:");
        if (close < 0)
            return false;
        const QStringView host = text.mid(1, close - 1);
        if (!IpAddressRules::TryParseIPv6(host))
            return false;
        result.Host = host.toString();
        portText = text.mid(close + 2);
    } else {
        const qsizetype colon = UnitSearch::LastIndexOf(text, u':');
        if (colon < 0)
            return false;
        const QStringView host = text.left(colon);
        const HostNameType type = IpAddressRules::CheckHostName(host);
        if (type != HostNameType::Dns && type != HostNameType::IPv4)
            return false;
        result.Host = host.toString();
        portText = text.mid(colon + 1);
    }
    if (portText.isEmpty() || portText.size() > 5)
        return false;
    int port = 0;
    for (QChar c : portText) {
        if (c < u'0' || c > u'9')
            return false;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return false;
    result.Port = port;
    return true;
}

// "#name" at the end of a link read without a URI parser.
QString TakeNameFromText(QStringView& rest)
{
    const qsizetype hash = UnitSearch::IndexOf(rest, u'#');
    if (hash < 0)
        return QString();
    const QString name = PercentEncoding::Decode(rest.mid(hash + 1));
    rest = rest.left(hash);
    return name;
}

QString NameFromFragment(const UriParts& uri)
{
    QStringView fragment = uri.Fragment;
    while (fragment.startsWith(u'#'))
        fragment = fragment.mid(1);
    return PercentEncoding::Decode(fragment);
}

// A new entry has no listeners until the reader hands it out: while it is
// filled its setters announce nothing (a body brings thousands of entries).
// NodeLinkParser::Parse lets it announce again before returning it.
EntryPtr NewEntry()
{
    auto entry = std::make_shared<ServerEntry>();
    entry->blockSignals(true);
    return entry;
}

std::optional<UriParts> ParseAuthorityUri(QStringView link)
{
    auto uri = UriParts::TryParse(link);
    if (!uri || !uri->HasAuthority)
        return std::nullopt;
    return uri;
}

// The ciphers of nearly every ss link: one shared text each, as for the
// common option values.
QString SsMethodText(QStringView method)
{
    static const QString common[] = {
        QStringLiteral("aes-128-gcm"),
        QStringLiteral("aes-256-gcm"),
        QStringLiteral("chacha20-ietf-poly1305"),
        QStringLiteral("chacha20-poly1305"),
        QStringLiteral("xchacha20-ietf-poly1305"),
        QStringLiteral("xchacha20-poly1305"),
        QStringLiteral("2022-blake3-aes-128-gcm"),
        QStringLiteral("2022-blake3-aes-256-gcm"),
        QStringLiteral("2022-blake3-chacha20-poly1305"),
    };
    for (const QString& text : common) {
        if (QStringView(text) == method)
            return text;
    }
    return method.toString();
}

EntryPtr MakeSs(QString name, QString method, QString password, std::optional<HostPort> hostPort)
{
    if (!hostPort)
        return nullptr;
    auto entry = NewEntry();
    entry->SetName(std::move(name));
    entry->SetProtocol(QStringLiteral("ss"));
    entry->SetEncryption(std::move(method));
    entry->SetPassword(std::move(password));
    entry->SetHost(std::move(hostPort->Host));
    entry->SetPort(hostPort->Port);
    entry->SetNetwork(QStringLiteral("tcp"));
    return entry;
}

EntryPtr ParseSsLegacy(QStringView rest, const QString& name)
{
    const auto decoded = NodeLinkParser::TryBase64Decode(rest);
    if (!decoded)
        return nullptr;
    const qsizetype at = UnitSearch::LastIndexOf(*decoded, u'@');
    if (at < 0)
        return nullptr;
    const QStringView credentials = QStringView(*decoded).left(at);
    const qsizetype colon = UnitSearch::IndexOf(credentials, u':');
    if (colon < 0)
        return nullptr;
    const auto hostPort = SplitHostPort(QStringView(*decoded).mid(at + 1));
    return MakeSs(name, SsMethodText(credentials.left(colon)), credentials.mid(colon + 1).toString(), hostPort);
}

EntryPtr ParseSs(QStringView rest)
{
    const QString name = TakeNameFromText(rest);
    const qsizetype question = UnitSearch::IndexOf(rest, u'?');
    if (question >= 0) {
        // A plugin changes how the server must be reached; such links are not read.
        if (Query::Parse(rest.mid(question)).Has(u"plugin"))
            return nullptr;
        rest = rest.left(question);
    }
    const qsizetype at = UnitSearch::LastIndexOf(rest, u'@');
    if (at <= 0)
        return ParseSsLegacy(rest, name);

    const QStringView user = rest.left(at);
    QStringView hostPart = rest.mid(at + 1);
    const qsizetype slash = UnitSearch::IndexOf(hostPart, u'/');
    if (slash >= 0) {
        if (slash != hostPart.size() - 1)
            return nullptr;
        hostPart.chop(1);
    }

    QString credentials;
    auto decoded = NodeLinkParser::TryBase64Decode(user);
    if (decoded && UnitSearch::IndexOf(*decoded, u':') >= 0) {
        credentials = std::move(*decoded);
    } else {
        credentials = PercentEncoding::Decode(user);
        if (UnitSearch::IndexOf(credentials, u':') < 0)
            return ParseSsLegacy(rest, name);
    }
    const qsizetype colon = UnitSearch::IndexOf(credentials, u':');
    QString method = SsMethodText(QStringView(credentials).left(colon));
    // What follows the method is the password: the text is cut in place.
    credentials.remove(0, colon + 1);
    return MakeSs(name, std::move(method), std::move(credentials), SplitHostPort(hostPart));
}

// The members of a vmess option text that the reader looks at, read straight
// from the text without building a document first (a body brings thousands of
// these texts). As in a parsed document, the later of two equal keys wins.
class VmessMembers
{
public:
    struct Member
    {
        JsonReader::Token token = JsonReader::Token::None; // None: the key is absent
        QString text;                                      // of a String, but for Port and Aid
        int textNumber = 0;                                // of a String under Port or Aid: its integer, else 0
        QByteArrayView number;                             // of a Number, into the text read
    };

    enum class Outcome
    {
        Read,
        NotAnObject, // valid or not, the text holds no object
        Invalid,
    };

    // Reads the members of another text; what an earlier one read is gone.
    Outcome Read(QByteArrayView utf8)
    {
        if (ReadPlain(utf8))
            return Outcome::Read;
        for (Member& m : m_members)
            m = Member();
        JsonReader& reader = m_reader;
        reader.reset(utf8);
        const JsonReader::Token first = reader.next();
        if (first == JsonReader::Token::Error)
            return Outcome::Invalid;
        if (first != JsonReader::Token::BeginObject)
            return Outcome::NotAnObject;
        while (reader.next() == JsonReader::Token::Key) {
            Member* member = Slot(reader.string());
            if (!member) {
                if (!reader.skipValue())
                    return Outcome::Invalid;
                continue;
            }
            const JsonReader::Token token = reader.next();
            *member = Member();
            member->token = token;
            if (token == JsonReader::Token::String)
                TakeString(*member);
            else if (token == JsonReader::Token::Number)
                member->number = reader.numberText();
            else if (!reader.skipValue())
                return Outcome::Invalid;
        }
        if (reader.token() != JsonReader::Token::EndObject || reader.next() != JsonReader::Token::End)
            return Outcome::Invalid;
        return Outcome::Read;
    }

    // The members looked at, in the order of Keys.
    enum Key
    {
        Ps,
        Add,
        Port,
        Id,
        Aid,
        Net,
        Path,
        Host,
        Tls,
        Sni,
        Fp,
        AllowInsecure,
        Insecure,
        Finalmask,
        Fm,
    };

    // Null when the text has no such member.
    const Member* Find(Key key) const { return m_members[key].token != JsonReader::Token::None ? &m_members[key] : nullptr; }

    // The text of a String member, handed over: each is asked for once.
    QString TakeText(Key key) { return std::move(m_members[key].text); }

private:
    static constexpr QStringView Keys[] = {u"ps",  u"add", u"port",          u"id",       u"aid",       u"net", u"path", u"host", u"tls",
                                           u"sni", u"fp",  u"allowInsecure", u"insecure", u"finalmask", u"fm"};
    static_assert(std::size(Keys) == Fm + 1);

    // Every key of every vmess text comes through here: compared in place, the
    // length first, rather than through the library's general comparison.
    static qsizetype IndexOf(QStringView key)
    {
        const qsizetype n = key.size();
        const char16_t* const k = key.utf16();
        for (qsizetype i = 0; i < qsizetype(std::size(Keys)); ++i) {
            if (Keys[i].size() == n && std::equal(k, k + n, Keys[i].utf16()))
                return i;
        }
        return -1;
    }

    // Nearly every vmess text is one flat object whose keys and texts are
    // printable ASCII without escapes and whose numbers are integers. Such a
    // text is read here, byte by byte, to the same members the reader gives.
    // Anything else (an escape, another character, a nested value, a fraction,
    // an exponent, any fault) gives false, and the reader reads the text from
    // its start.
    bool ReadPlain(QByteArrayView utf8)
    {
        for (Member& m : m_members)
            m = Member();
        const char* p = utf8.data();
        const char* const end = p + utf8.size();
        auto skipWhiteSpace = [&p, end] {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        };
        auto plainString = [&p, end](QByteArrayView& text) {
            if (p == end || *p != '"')
                return false;
            const char* const start = ++p;
            for (; p < end; ++p) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"') {
                    text = QByteArrayView(start, p - start);
                    ++p;
                    return true;
                }
                if (c < 0x20 || c >= 0x7F || c == '\\')
                    return false;
            }
            return false;
        };
        auto literal = [&p, end](QByteArrayView word) {
            if (end - p < word.size() || QByteArrayView(p, word.size()) != word)
                return false;
            p += word.size();
            return true;
        };
        skipWhiteSpace();
        if (p == end || *p != '{')
            return false;
        ++p;
        skipWhiteSpace();
        if (p < end && *p == '}') {
            ++p;
        } else {
            for (;;) {
                QByteArrayView key;
                if (!plainString(key))
                    return false;
                skipWhiteSpace();
                if (p == end || *p != ':')
                    return false;
                ++p;
                skipWhiteSpace();
                if (p == end)
                    return false;
                Member value;
                QByteArrayView text;
                if (*p == '"') {
                    if (!plainString(text))
                        return false;
                    value.token = JsonReader::Token::String;
                } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
                    // An integer: "-"? then "0" or a digit 1-9 and more digits.
                    const char* const start = p;
                    if (*p == '-')
                        ++p;
                    if (p == end || *p < '0' || *p > '9')
                        return false;
                    if (*p++ != '0') {
                        while (p < end && *p >= '0' && *p <= '9')
                            ++p;
                    }
                    if (p < end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9')))
                        return false;
                    value.token = JsonReader::Token::Number;
                    value.number = QByteArrayView(start, p - start);
                } else if (literal("true")) {
                    value.token = JsonReader::Token::True;
                } else if (literal("false")) {
                    value.token = JsonReader::Token::False;
                } else if (literal("null")) {
                    value.token = JsonReader::Token::Null;
                } else {
                    return false;
                }
                if (Member* member = SlotOfAscii(key)) {
                    *member = std::move(value);
                    if (member->token == JsonReader::Token::String)
                        StorePlainString(*member, text);
                }
                skipWhiteSpace();
                if (p == end)
                    return false;
                if (*p == '}') {
                    ++p;
                    break;
                }
                if (*p != ',')
                    return false;
                ++p;
                skipWhiteSpace();
            }
        }
        skipWhiteSpace();
        return p == end;
    }

    // The text of a String member read by ReadPlain, kept as TakeString keeps it.
    void StorePlainString(Member& member, QByteArrayView ascii)
    {
        const bool number = &member == &m_members[Port] || &member == &m_members[Aid];
        if (number || ascii.size() <= kLongestCommonValue) {
            QVarLengthArray<char16_t, 64> wide(ascii.size());
            std::copy(ascii.begin(), ascii.end(), wide.begin());
            const QStringView text(wide.constData(), wide.size());
            if (number) {
                member.textNumber = TextRules::ParseInt32(text).value_or(0);
                return;
            }
            if (const QString* common = CommonValue(text)) {
                member.text = *common;
                return;
            }
        }
        member.text = QString::fromLatin1(ascii);
    }

    // Only the integer of a numeric member is read, and values that repeat from
    // text to text share one copy: a body brings thousands of these texts.
    void TakeString(Member& member)
    {
        if (&member == &m_members[Port] || &member == &m_members[Aid])
            member.textNumber = TextRules::ParseInt32(m_reader.string()).value_or(0);
        else if (const QString* common = CommonValue(m_reader.string()))
            member.text = *common;
        else
            member.text = m_reader.takeString();
    }

    Member* SlotOfAscii(QByteArrayView key)
    {
        for (qsizetype i = 0; i < qsizetype(std::size(Keys)); ++i) {
            if (Keys[i].size() == key.size()
                && std::equal(key.begin(), key.end(), Keys[i].utf16(), [](char a, char16_t b) { return char16_t(uchar(a)) == b; }))
                return &m_members[i];
        }
        return nullptr;
    }

    Member* Slot(QStringView key)
    {
        const qsizetype i = IndexOf(key);
        return i >= 0 ? &m_members[i] : nullptr;
    }

    static JsonParseOptions Options()
    {
        JsonParseOptions options;
        options.maxDepth = 64;
        return options;
    }

    Member m_members[std::size(Keys)];
    // Kept from text to text: the vmess texts of a body share their keys, and
    // the reader keeps what it allocated for the ones before.
    JsonReader m_reader{QByteArrayView(), Options()};
};

EntryPtr ParseVmess(QStringView body, VmessMembers& root)
{
    const auto bytes = Base64Text::DecodeTolerant(body);
    if (!bytes)
        return nullptr;
    // The bytes are read as JSON straight away. Where that fails they are read
    // as TryBase64Decode gives them (invalid UTF-8 replaced) and read again: a
    // text that reads as bytes is valid UTF-8 throughout, which that conversion
    // leaves as it is, so both readings agree wherever both succeed.
    QByteArray replaced; // the second reading's text, which the members point into
    VmessMembers::Outcome outcome = root.Read(*bytes);
    if (outcome == VmessMembers::Outcome::Invalid) {
        replaced = QString::fromUtf8(*bytes).toUtf8();
        outcome = root.Read(replaced);
    }
    if (outcome != VmessMembers::Outcome::Read)
        return nullptr;

    using Token = JsonReader::Token;
    // A member of the wrong type rejects the link once the entry is read.
    bool rejected = false;
    using Key = VmessMembers::Key;
    auto text = [&root, &rejected](Key key) -> QString {
        const VmessMembers::Member* value = root.Find(key);
        if (!value || value->token == Token::Null)
            return QString();
        if (value->token != Token::String) {
            rejected = true;
            return QString();
        }
        return root.TakeText(key);
    };
    auto holdsString = [&root](Key key) {
        const VmessMembers::Member* value = root.Find(key);
        return value && value->token == Token::String;
    };
    auto getInt = [&root, &rejected](Key key) -> int {
        const VmessMembers::Member* value = root.Find(key);
        if (!value || value->token == Token::Null)
            return 0;
        if (value->token == Token::Number) {
            const auto number = JsonValue::fromNumberText(value->number).toInt32();
            if (!number)
                rejected = true;
            return number.value_or(0);
        }
        if (value->token == Token::String)
            return value->textNumber;
        rejected = true;
        return 0;
    };

    auto entry = NewEntry();
    entry->SetName(text(Key::Ps));
    entry->SetProtocol(QStringLiteral("vmess"));
    entry->SetHost(text(Key::Add));
    entry->SetPort(getInt(Key::Port));
    entry->SetUuid(text(Key::Id));
    entry->SetAlterId(getInt(Key::Aid));
    const VmessMembers::Member* net = root.Find(Key::Net);
    entry->SetNetwork(!net || net->token == Token::Null ? QStringLiteral("tcp") : text(Key::Net));
    entry->SetPath(text(Key::Path));
    entry->SetWsHost(text(Key::Host));
    entry->SetSecurity(text(Key::Tls) == QLatin1String("tls") ? QStringLiteral("tls") : QStringLiteral("none"));
    entry->SetSni(text(Key::Sni));
    entry->SetFingerprint(text(Key::Fp));
    bool allowInsecure = IsTruthy(text(Key::AllowInsecure));
    if (!allowInsecure)
        allowInsecure = IsTruthy(text(Key::Insecure));
    entry->SetAllowInsecure(allowInsecure);
    QString finalmask = text(Key::Finalmask);
    const QString fm = text(Key::Fm);
    if (holdsString(Key::Fm))
        finalmask = fm;
    entry->SetFinalmask(FinalmaskJson::NormalizeForStorage(finalmask));
    entry->SetEncryption(EncryptionLabel(entry->Security()));
    if (rejected)
        return nullptr;
    return entry;
}

EntryPtr ParseVless(QStringView link)
{
    const auto parsedUri = ParseAuthorityUri(link);
    if (!parsedUri)
        return nullptr;
    const UriParts& uri = *parsedUri;
    const Query query = Query::Parse(uri.Query);
    const QString security = *query.FirstOf({u"security"}, QStringLiteral("none"));
    const QString publicKey = query.Get(u"pbk");
    if (TextRules::EqualsIgnoreCase(security, u"reality") && TextRules::IsNullOrWhiteSpace(publicKey))
        return nullptr;

    auto entry = NewEntry();
    entry->SetName(NameFromFragment(uri));
    entry->SetProtocol(QStringLiteral("vless"));
    const QString host = uri.Host.toString();
    entry->SetHost(host);
    entry->SetPort(uri.Port);
    entry->SetUuid(uri.UserInfo.toString());
    const QString network = *query.FirstOf({u"type"}, QStringLiteral("tcp"));
    entry->SetNetwork(network);
    entry->SetSecurity(security);
    entry->SetSni(query.FirstOf({u"sni", u"servername"}, QString(), &host));
    entry->SetFingerprint(query.Get(u"fp"));
    entry->SetAllowInsecure(AllowInsecureRule(query));
    entry->SetEchConfigList(query.FirstOf({u"echConfigList", u"ech"}));
    entry->SetEchForceQuery(EchSettings::NormalizeForceQuery(query.FirstOf({u"echForceQuery", u"echfq"}, std::nullopt)));
    entry->SetPublicKey(publicKey);
    entry->SetShortId(query.Get(u"sid"));
    entry->SetSpiderX(query.Get(u"spx"));
    entry->SetPath(query.FirstOf({u"path", u"serviceName"}));
    entry->SetWsHost(query.Get(u"host", &host));
    const bool xhttp = TextRules::EqualsIgnoreCase(network, u"xhttp");
    entry->SetXhttpMode(xhttp ? XhttpSettings::NormalizeMode(query.Get(u"mode")) : QString());
    entry->SetXhttpExtra(xhttp ? FinalmaskJson::NormalizeForStorage(query.Get(u"extra")) : QString());
    entry->SetFlow(query.Get(u"flow"));
    const QString encryption = query.Get(u"encryption");
    entry->SetVlessEncryption(encryption == QLatin1String("none") ? QString() : encryption);
    entry->SetFinalmask(FinalmaskJson::NormalizeForStorage(query.Get(u"fm")));
    entry->SetEncryption(EncryptionLabel(entry->Security()));
    return entry;
}

struct Hysteria2Split
{
    QString Text;
    std::optional<QString> PortList;
};

// A hysteria2 link may name a port range or list ("443-450,8443") where a URI
// allows one port: the first port is parsed, the whole list becomes the hop.
Hysteria2Split SplitHysteria2PortRange(const QString& link)
{
    Hysteria2Split unchanged{link, std::nullopt};
    const qsizetype schemeEnd = link.indexOf(u"://");
    if (schemeEnd < 0)
        return unchanged;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = link.size();
    for (qsizetype i = authorityStart; i < link.size(); ++i) {
        const QChar c = link[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            authorityEnd = i;
            break;
        }
    }
    const QStringView authority = QStringView(link).mid(authorityStart, authorityEnd - authorityStart);
    const qsizetype hostPortStart = authorityStart + UnitSearch::LastIndexOf(authority, u'@') + 1;
    const QStringView hostPort = QStringView(link).mid(hostPortStart, authorityEnd - hostPortStart);

    qsizetype separator = -1;
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = UnitSearch::IndexOf(hostPort, u']');
        if (close < 0)
            return unchanged;
        separator = UnitSearch::IndexOf(hostPort, u':', close + 1);
    } else {
        separator = UnitSearch::LastIndexOf(hostPort, u':');
    }
    if (separator < 0)
        return unchanged;
    const QStringView portText = hostPort.mid(separator + 1);
    qsizetype cut = -1;
    for (qsizetype i = 0; i < portText.size(); ++i) {
        if (portText[i] == u'-' || portText[i] == u',') {
            cut = i;
            break;
        }
    }
    if (cut < 0)
        return unchanged;
    const auto firstPort = TextRules::ParseInt32(portText.left(cut));
    if (!firstPort)
        return unchanged;
    const qsizetype portStart = hostPortStart + separator + 1;
    Hysteria2Split result;
    result.Text = link.left(portStart) + QString::number(*firstPort) + link.mid(authorityEnd);
    result.PortList = portText.toString();
    return result;
}

QString BuildHysteria2Finalmask(const Query& query, const std::optional<QString>& portList)
{
    QString finalmask = FinalmaskJson::NormalizeForStorage(query.FirstOf({u"fm", u"finalmask"}));
    if (TextRules::EqualsIgnoreCase(query.Get(u"obfs"), u"salamander")) {
        const auto password = query.FirstOf({u"obfs-password", u"obfs_password", u"obfsPassword"}, std::nullopt);
        if (password)
            finalmask = FinalmaskJson::AddHysteria2SalamanderMask(finalmask, password);
    }
    const auto hopPorts = query.FirstOf({u"mport", u"ports"}, portList);
    if (!TextRules::IsNullOrWhiteSpace(hopPorts))
        finalmask = FinalmaskJson::AddHysteria2UdpHop(finalmask, hopPorts, QStringLiteral("30"));
    return finalmask;
}

EntryPtr ParseHysteria2(const QString& link)
{
    const Hysteria2Split split = SplitHysteria2PortRange(link);
    const auto parsedUri = ParseAuthorityUri(split.Text);
    if (!parsedUri)
        return nullptr;
    const UriParts& uri = *parsedUri;
    const Query query = Query::Parse(uri.Query);

    auto entry = NewEntry();
    entry->SetName(NameFromFragment(uri));
    entry->SetProtocol(QStringLiteral("hysteria2"));
    const QString host = uri.Host.toString();
    entry->SetHost(host);
    entry->SetPort(uri.Port);
    entry->SetPassword(PercentEncoding::Decode(uri.UserInfo));
    entry->SetNetwork(QStringLiteral("udp"));
    entry->SetSecurity(QStringLiteral("tls"));
    entry->SetSni(query.Get(u"sni", &host));
    entry->SetAllowInsecure(AllowInsecureRule(query));
    entry->SetPinnedPeerCertSha256(TextRules::Trim(*query.FirstOf({u"pinSHA256", u"pinnedPeerCertSha256"})));
    entry->SetFinalmask(BuildHysteria2Finalmask(query, split.PortList));
    entry->SetEncryption(QStringLiteral("TLS"));
    return entry;
}

QString NormalizeTrojanNetwork(const std::optional<QString>& text)
{
    if (TextRules::IsNullOrWhiteSpace(text))
        return QStringLiteral("tcp");
    const QString network = text->toLower();
    return network == QLatin1String("original") ? QStringLiteral("tcp") : network;
}

EntryPtr ParseTrojan(QStringView link)
{
    const auto parsedUri = ParseAuthorityUri(link);
    if (!parsedUri)
        return nullptr;
    const UriParts& uri = *parsedUri;
    const QString password = PercentEncoding::Decode(uri.UserInfo);
    if (password.isEmpty())
        return nullptr;
    const Query query = Query::Parse(uri.Query);

    auto entry = NewEntry();
    entry->SetName(NameFromFragment(uri));
    entry->SetProtocol(QStringLiteral("trojan"));
    const QString host = uri.Host.toString();
    entry->SetHost(host);
    entry->SetPort(uri.Port < 1 ? 443 : uri.Port);
    entry->SetPassword(password);
    entry->SetNetwork(NormalizeTrojanNetwork(query.FirstOf({u"type", u"network"}, QStringLiteral("tcp"))));
    const QString security = query.Get(u"security");
    entry->SetSecurity(TextRules::IsNullOrWhiteSpace(security) ? QStringLiteral("tls") : security.toLower());
    entry->SetSni(query.FirstOf({u"sni", u"servername", u"peer"}, QString(), &host));
    entry->SetFingerprint(query.Get(u"fp"));
    entry->SetAllowInsecure(AllowInsecureRule(query));
    entry->SetPath(query.FirstOf({u"path", u"serviceName"}));
    entry->SetWsHost(query.Get(u"host", &host));
    entry->SetFinalmask(FinalmaskJson::NormalizeForStorage(query.Get(u"fm")));
    entry->SetEncryption(EncryptionLabel(entry->Security()));
    return entry;
}

EntryPtr ParseAnyTls(QStringView link)
{
    const auto parsedUri = ParseAuthorityUri(link);
    if (!parsedUri)
        return nullptr;
    const UriParts& uri = *parsedUri;
    const QString password = PercentEncoding::Decode(uri.UserInfo);
    if (password.isEmpty())
        return nullptr;
    const Query query = Query::Parse(uri.Query);
    const bool reality = TextRules::EqualsIgnoreCase(query.Get(u"security"), u"reality");
    if (reality && TextRules::IsNullOrWhiteSpace(query.Get(u"pbk")))
        return nullptr;

    auto entry = NewEntry();
    entry->SetName(NameFromFragment(uri));
    entry->SetProtocol(QStringLiteral("anytls"));
    const QString host = uri.Host.toString();
    entry->SetHost(host);
    entry->SetPort(uri.Port < 1 ? 443 : uri.Port);
    entry->SetPassword(password);
    entry->SetNetwork(QStringLiteral("tcp"));
    entry->SetSecurity(reality ? QStringLiteral("reality") : QStringLiteral("tls"));
    entry->SetSni(query.FirstOf({u"sni", u"servername"}, QString(), &host));
    entry->SetFingerprint(query.Get(u"fp"));
    entry->SetAllowInsecure(AllowInsecureRule(query));
    if (reality) {
        entry->SetPublicKey(query.Get(u"pbk"));
        entry->SetShortId(query.Get(u"sid"));
        entry->SetSpiderX(query.Get(u"spx"));
    } else {
        entry->SetPinnedPeerCertSha256(TextRules::Trim(*query.FirstOf({u"hpkp", u"pinSHA256", u"pinnedPeerCertSha256"})));
    }
    entry->SetFinalmask(FinalmaskJson::NormalizeForStorage(query.Get(u"fm")));
    entry->SetEncryption(reality ? QStringLiteral("Reality") : QStringLiteral("TLS"));
    return entry;
}

EntryPtr ParseSocks5(QStringView rest)
{
    const QString name = TakeNameFromText(rest);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    if (UnitSearch::IndexOf(rest, u'/') >= 0 || UnitSearch::IndexOf(rest, u'?') >= 0)
        return nullptr;
    QString username;
    QString password;
    QStringView address = rest;
    const qsizetype at = UnitSearch::LastIndexOf(rest, u'@');
    if (at >= 0) {
        const QStringView user = rest.left(at);
        address = rest.mid(at + 1);
        const qsizetype colon = UnitSearch::IndexOf(user, u':');
        if (colon >= 0) {
            username = PercentEncoding::Decode(user.left(colon));
            password = PercentEncoding::Decode(user.mid(colon + 1));
        } else {
            username = PercentEncoding::Decode(user);
        }
    }
    HostPort hostPort;
    if (!TrySplitStrictHostPort(address, hostPort))
        return nullptr;

    auto entry = NewEntry();
    entry->SetName(name);
    entry->SetProtocol(QStringLiteral("socks"));
    entry->SetHost(hostPort.Host);
    entry->SetPort(hostPort.Port);
    entry->SetUsername(username);
    entry->SetPassword(password);
    entry->SetNetwork(QStringLiteral("tcp"));
    entry->SetSecurity(QStringLiteral("none"));
    entry->SetEncryption(QString());
    return entry;
}

// `vmess` gives the reusable reader of vmess texts, made on first use.
template <class Vmess>
EntryPtr ParseByScheme(const QString& text, Vmess&& vmess)
{
    // The prefixes are lower-case ASCII: the text's ASCII letters are folded to
    // lower case unit by unit, as the comparison ignoring ASCII case does.
    auto has = [&text](QStringView prefix) {
        if (text.size() < prefix.size())
            return false;
        const QChar* const t = text.constData();
        for (qsizetype i = 0; i < prefix.size(); ++i) {
            const char16_t c = t[i].unicode();
            if ((c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c) != prefix[i].unicode())
                return false;
        }
        return true;
    };
    // Schemes compare ignoring ASCII case; their first letters tell them apart
    // before any prefix is compared.
    const char16_t first = text.isEmpty() ? u'\0' : text.front().unicode();
    switch (first >= u'A' && first <= u'Z' ? char16_t(first + (u'a' - u'A')) : first) {
    case u's':
        if (has(u"ss://"))
            return ParseSs(QStringView(text).mid(5));
        if (has(u"socks5://"))
            return ParseSocks5(QStringView(text).mid(9));
        break;
    case u'v':
        if (has(u"vmess://"))
            return ParseVmess(QStringView(text).mid(8), vmess());
        if (has(u"vless://"))
            return ParseVless(text);
        break;
    case u'h':
        if (has(u"hysteria2://"))
            return ParseHysteria2(text);
        break;
    case u't':
        if (has(u"trojan://"))
            return ParseTrojan(text);
        break;
    case u'a':
        if (has(u"anytls://"))
            return ParseAnyTls(text);
        break;
    default:
        break;
    }
    return nullptr;
}

} // namespace

struct NodeLinkParser::Reuse::State
{
    VmessMembers vmess;
};

NodeLinkParser::Reuse::Reuse() = default;

NodeLinkParser::Reuse::~Reuse() = default;

std::shared_ptr<ServerEntry> NodeLinkParser::Parse(const std::optional<QString>& link)
{
    Reuse reuse;
    return Parse(link, reuse);
}

std::shared_ptr<ServerEntry> NodeLinkParser::Parse(const std::optional<QString>& link, Reuse& reuse)
{
    if (TextRules::IsNullOrWhiteSpace(link))
        return nullptr;
    // Trimmed as a view: a link with nothing to trim (nearly all) is not copied.
    QStringView view = TextRules::TrimView(*link);
    qsizetype bom = 0;
    while (bom < view.size() && view[bom] == QChar(0xFEFF))
        ++bom;
    if (bom > 0)
        view = TextRules::TrimView(view.mid(bom));
    const bool whole = view.size() == link->size();
    const QString trimmed = whole ? QString() : view.toString();
    const QString& text = whole ? *link : trimmed;

    try {
        EntryPtr entry = ParseByScheme(text, [&reuse]() -> VmessMembers& {
            if (!reuse.m_state)
                reuse.m_state = std::make_unique<Reuse::State>();
            return reuse.m_state->vmess;
        });
        if (entry)
            entry->blockSignals(false);
        return entry;
    } catch (const std::exception&) {
        // A link never makes the caller fail, whatever went wrong inside.
        return nullptr;
    }
}

std::optional<QString> NodeLinkParser::TryBase64Decode(QStringView text)
{
    const auto bytes = Base64Text::DecodeTolerant(text);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}
