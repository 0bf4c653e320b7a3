// Target parsing, the hand-encoded TestRoute request and the decoding of the answer.

#include "system/RouteTestProtocol.h"

#include <gtest/gtest.h>

namespace {

// One input and what should come of it. An accepted row has either a domain or an address, not
// both; in a refused row nothing beyond ok is looked at.
struct TargetCase
{
    const char* input;
    bool ok;
    const char* domain;  // expected domain, or null
    const char* address; // expected address text, or null
    int port;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It shows the input in place of the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << '"' << c.input << '"';
}

class TargetParsing : public ::testing::TestWithParam<TargetCase>
{};

TEST_P(TargetParsing, GivesDomainOrAddressAndPort)
{
    const TargetCase& c = GetParam();
    RouteTestTarget target;
    // A value from before the call, so that a refused input must reset the target to its defaults
    // and not merely leave it alone.
    target.Port = 99;
    const bool ok = RouteTestProtocol::TryParseTarget(QString::fromUtf8(c.input), target);
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
        EXPECT_EQ(target, RouteTestTarget{});
        return;
    }
    if (c.domain) {
        EXPECT_EQ(target.Domain, QString::fromUtf8(c.domain));
        EXPECT_FALSE(target.Address.has_value());
    } else {
        ASSERT_TRUE(target.Address.has_value());
        EXPECT_EQ(IpAddressRules::ToString(*target.Address), QString::fromLatin1(c.address));
        EXPECT_FALSE(target.Domain.has_value());
    }
    EXPECT_EQ(target.Port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TargetParsing,
    ::testing::Values(
        TargetCase{"https://Example.com/path?q=1#frag", true, "example.com", nullptr, 443},
        TargetCase{"http://EXAMPLE.COM./", true, "example.com", nullptr, 80}, TargetCase{"HTTP://a.b", true, "a.b", nullptr, 80},
        TargetCase{"ws://a.b", true, "a.b", nullptr, 80}, TargetCase{"wss://a.b", true, "a.b", nullptr, 443},
        TargetCase{"ftp://a.b", true, "a.b", nullptr, 443},
        TargetCase{"http://user:pw@host.example:8080/x", true, "host.example", nullptr, 8080},
        TargetCase{"a@b@c.example", true, "c.example", nullptr, 443}, TargetCase{"example.com:0", false, nullptr, nullptr, 0},
        TargetCase{"example.com:65536", false, nullptr, nullptr, 0}, TargetCase{"example.com:+80", false, nullptr, nullptr, 0},
        TargetCase{"example.com: 80", false, nullptr, nullptr, 0}, TargetCase{"example.com:", false, nullptr, nullptr, 0},
        TargetCase{"example.com:99999999999", false, nullptr, nullptr, 0}, TargetCase{"1.2.3.4:53", true, nullptr, "1.2.3.4", 53},
        TargetCase{"  1.2.3.4  ", true, nullptr, "1.2.3.4", 443}, TargetCase{"999.1.1.1", true, "999.1.1.1", nullptr, 443},
        TargetCase{"[::1]:8080", true, nullptr, "::1", 8080}, TargetCase{"::1", true, nullptr, "::1", 443},
        TargetCase{"[::ffff:10.0.0.1]", true, nullptr, "10.0.0.1", 443}, TargetCase{"[2001:db8::1]", true, nullptr, "2001:db8::1", 443},
        TargetCase{"[1.2.3.4]", false, nullptr, nullptr, 0}, TargetCase{"[::1]x", false, nullptr, nullptr, 0},
        TargetCase{"[::1", false, nullptr, nullptr, 0}, TargetCase{"1:2:zz::1", false, nullptr, nullptr, 0},
        TargetCase{"bücher.example", true, "xn--bcher-kva.example", nullptr, 443},
        TargetCase{"例子.测试", true, "xn--fsqu00a.xn--0zwm56d", nullptr, 443}, TargetCase{"a..b", false, nullptr, nullptr, 0},
        TargetCase{"*.example.com", false, nullptr, nullptr, 0}, TargetCase{"a b.example", false, nullptr, nullptr, 0},
        TargetCase{"my_host.example", true, "my_host.example", nullptr, 443}, TargetCase{"...", false, nullptr, nullptr, 0},
        TargetCase{"https://", false, nullptr, nullptr, 0}, TargetCase{"", false, nullptr, nullptr, 0},
        TargetCase{"   ", false, nullptr, nullptr, 0}));

// A missing text is refused in the same way as the empty one in the table above.
TEST(RouteTestTargetParsing, NullTextIsRefused)
{
    RouteTestTarget target;
    EXPECT_FALSE(RouteTestProtocol::TryParseTarget(std::nullopt, target));
}

// Takes ints and cuts each to one byte, so values above 127 need no cast where this is called.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

TEST(RouteTestRequest, IsByteExact)
{
    RouteTestTarget target;
    ASSERT_TRUE(RouteTestProtocol::TryParseTarget(QStringLiteral("1.2.3.4"), target));
    // Written out in full, header and lengths included, so that any change to the encoding shows
    // up here.
    const QByteArray expected = Bytes({0x00, 0x00, 0x00, 0x00, 0x1B, 0x0A, 0x0F, 0x0A, 0x02, 0x69, 0x6E, 0x10,
                                       0x02, 0x22, 0x04, 0x01, 0x02, 0x03, 0x04, 0x30, 0xBB, 0x03, 0x12, 0x08})
        + QByteArray("outbound");
    EXPECT_EQ(RouteTestProtocol::EncodeTestRouteRequest(target, QStringLiteral("in")).toHex(' '), expected.toHex(' '));
}

TEST(RouteTestRequest, DomainIPv6AndMissingTag)
{
    RouteTestTarget target;
    ASSERT_TRUE(RouteTestProtocol::TryParseTarget(QStringLiteral("a.io:80"), target));
    const QByteArray context = Bytes({0x10, 0x02, 0x30, 0x50, 0x3A, 0x04}) + QByteArray("a.io");
    // The lengths come from the sizes of the parts. One byte each is enough as long as a part
    // stays below 128 bytes.
    const QByteArray message = Bytes({0x0A, int(context.size())}) + context + Bytes({0x12, 0x08}) + QByteArray("outbound");
    EXPECT_EQ(RouteTestProtocol::EncodeTestRouteRequest(target, std::nullopt), Bytes({0, 0, 0, 0, int(message.size())}) + message);
    // A null tag and an empty one must give the same bytes, with the tag left out altogether and
    // not sent as an empty text.
    EXPECT_EQ(RouteTestProtocol::EncodeTestRouteRequest(target, QString()), Bytes({0, 0, 0, 0, int(message.size())}) + message);

    ASSERT_TRUE(RouteTestProtocol::TryParseTarget(QStringLiteral("[::1]:1"), target));
    const QByteArray v6 = RouteTestProtocol::EncodeTestRouteRequest(target, std::nullopt);
    // An IPv6 address goes out as its 16 raw bytes; just this part of the request, with the port
    // behind it, is looked for.
    EXPECT_TRUE(v6.contains(Bytes({0x22, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x30, 1})));
}

TEST(RouteTestVarint, RoundTripsAndRefusesOverlongOrOpenEnded)
{
    // A varint carries seven bits per byte, and the values sit at the edges of that: 127 is the
    // largest that fits one byte, 128 the first that needs two, and ~0 uses all 64 bits and takes
    // ten.
    for (std::uint64_t value : {0ULL, 1ULL, 127ULL, 128ULL, 443ULL, 300000ULL, ~0ULL}) {
        QByteArray bytes;
        RouteTestProtocol::WriteVarint(bytes, value);
        qsizetype offset = 0;
        std::uint64_t read = 0;
        ASSERT_TRUE(RouteTestProtocol::TryReadVarint(bytes, offset, read));
        EXPECT_EQ(read, value);
        EXPECT_EQ(offset, bytes.size());
    }
    QByteArray bytes;
    // 443 is 3 * 128 + 59. The low group goes first with the continuation bit set, 59 + 128 =
    // 0xBB, followed by 0x03.
    RouteTestProtocol::WriteVarint(bytes, 443);
    EXPECT_EQ(bytes, Bytes({0xBB, 0x03}));

    qsizetype offset = 0;
    std::uint64_t value = 0;
    // Eleven continuation bytes are more than the ten a 64-bit value can take, so this is refused
    // although a closing byte follows.
    EXPECT_FALSE(RouteTestProtocol::TryReadVarint(QByteArray(11, char(0x80)) + char(1), offset, value));
    offset = 0;
    // Both bytes announce another one, and the data ends before it comes.
    EXPECT_FALSE(RouteTestProtocol::TryReadVarint(Bytes({0x80, 0x80}), offset, value));
}

// Puts the five-byte gRPC header in front of a message: the compression flag, then the length as
// four bytes with the highest first. A message of 7 bytes gets 00 00 00 00 07.
QByteArray Frame(const QByteArray& message, int flag = 0)
{
    const int n = int(message.size());
    return Bytes({flag, n >> 24, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff}) + message;
}

// A protobuf key is the field number times 8 plus the wire type, so field 12 with length-delimited
// content gives 12 * 8 + 2 = 0x62. The length is written as a single byte, so a tag must stay
// below 128 bytes.
QByteArray Field12(const QByteArray& tag)
{
    return Bytes({0x62, int(tag.size())}) + tag;
}

// The name also becomes the suffix of the test name, so it must be unique and made of letters and
// digits. The tag is null for answers that are to be refused, and is not read then.
struct AnswerCase
{
    const char* name;
    QByteArray bytes;
    bool ok;
    const char* tag;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerDecoding : public ::testing::TestWithParam<AnswerCase>
{};

TEST_P(AnswerDecoding, FindsTheOutboundTagOrRefuses)
{
    // No case expects this text, so a decoder that reports success without setting the tag fails.
    QString tag = QStringLiteral("untouched");
    EXPECT_EQ(RouteTestProtocol::TryDecodeOutboundTag(GetParam().bytes, tag), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(tag, QString::fromUtf8(GetParam().tag));
    }
}

// Other fields are skipped by their wire type, and a wrong step there would miss the tag behind
// them. When field 12 comes twice the later one counts. Bytes beyond the announced length are not
// read, while a body shorter than announced is refused. A byte that is not valid UTF-8 becomes
// U+FFFD instead of spoiling the answer. An empty tag is refused just like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Frames, AnswerDecoding,
    ::testing::Values(
        AnswerCase{"Plain", Frame(Field12("proxy")), true, "proxy"},
        AnswerCase{"OtherFieldsSkipped",
                   Frame(Bytes({0x08, 0x96, 0x01, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1D, 1, 2, 3, 4, 0x0A, 2, 'i', 'n'}) + Field12("direct")),
                   true, "direct"},
        AnswerCase{"LaterField12Wins", Frame(Field12("first") + Field12("second")), true, "second"},
        AnswerCase{"BytesBehindTheMessageIgnored", Frame(Field12("block")) + QByteArray("\xff\xff", 2), true, "block"},
        AnswerCase{"InvalidUtf8Replaced", Frame(Field12(QByteArray("a\xff", 2))), true, "a\xef\xbf\xbd"},
        AnswerCase{"Compressed", Frame(Field12("proxy"), 1), false, nullptr},
        AnswerCase{"LengthBeyondBody", Frame(Field12("proxy")).chopped(1), false, nullptr},
        AnswerCase{"ShorterThanHeader", Bytes({0, 0, 0, 0}), false, nullptr}, AnswerCase{"Empty", QByteArray(), false, nullptr},
        AnswerCase{"WireType3", Frame(Bytes({0x0B}) + Field12("proxy")), false, nullptr},
        AnswerCase{"WireType4", Frame(Bytes({0x0C})), false, nullptr}, AnswerCase{"WireType6", Frame(Bytes({0x0E})), false, nullptr},
        AnswerCase{"TruncatedFixed64", Frame(Bytes({0x11, 1, 2})), false, nullptr},
        AnswerCase{"TruncatedFixed32", Frame(Bytes({0x1D, 1})), false, nullptr},
        AnswerCase{"TruncatedLength", Frame(Bytes({0x62, 9, 'a'})), false, nullptr},
        AnswerCase{"OverlongVarintKey", Frame(QByteArray(11, char(0xff))), false, nullptr},
        AnswerCase{"OversizedLengthVarint", Frame(Bytes({0x62, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})), false,
                   nullptr},
        AnswerCase{"NoField12", Frame(Bytes({0x0A, 2, 'i', 'n'})), false, nullptr},
        AnswerCase{"EmptyTag", Frame(Field12("")), false, nullptr}, AnswerCase{"EmptyMessage", Frame(QByteArray()), false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The comparison is exact and minds the case: "proxy" is Proxy but "Proxy" is Other. The entry of
// a chain counts as Proxy, and an unknown or missing tag gives Other instead of an error.
TEST(RouteTestClassify, SortsTagsOrdinally)
{
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("proxy")), RouteTestOutboundKind::Proxy);
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("chain-entry")), RouteTestOutboundKind::Proxy);
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("direct")), RouteTestOutboundKind::Direct);
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("block")), RouteTestOutboundKind::Block);
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("Proxy")), RouteTestOutboundKind::Other);
    EXPECT_EQ(RouteTestProtocol::Classify(QStringLiteral("dns-out")), RouteTestOutboundKind::Other);
    EXPECT_EQ(RouteTestProtocol::Classify(std::nullopt), RouteTestOutboundKind::Other);
}

} // namespace
