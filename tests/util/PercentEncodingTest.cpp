/*
 * Checks percent-encoding of text as UTF-8 bytes and the way back. Encoding escapes whatever is
 * not unreserved, while decoding replaces only escapes that form valid UTF-8 and leaves the rest
 * as written. A round trip ties the two together, and the last test covers the variant that
 * accepts text already holding escapes.
 */
#include "util/PercentEncoding.h"

#include <gtest/gtest.h>

namespace {

// Both texts are read up to their terminating zero, so a case containing U+0000 cannot be a row
// and is checked separately.
struct Case
{
    const char16_t* input;
    const char16_t* expected;
};

TEST(PercentEncodingTest, EncodeKeepsOnlyUnreservedCharacters)
{
    const Case cases[] = {
        {u"AZaz09-._~", u"AZaz09-._~"},
        {u"My Node", u"My%20Node"},
        {u"a+b/c?d#e&f=g@h:i", u"a%2Bb%2Fc%3Fd%23e%26f%3Dg%40h%3Ai"},
        {u"%", u"%25"},
        {u"é", u"%C3%A9"},
        {u"节点", u"%E8%8A%82%E7%82%B9"},
        {u"\U0001F680", u"%F0%9F%9A%80"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncoding::Encode(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.input).toStdString();
}

TEST(PercentEncodingTest, EncodeWritesLoneSurrogateAsReplacementCharacter)
{
    // Half a surrogate pair has no UTF-8 form, so U+FFFD is encoded in its place, as the bytes EF
    // BF BD.
    const QChar lone(char16_t(0xD800));
    EXPECT_EQ(PercentEncoding::Encode(QString(lone) + QStringLiteral("a")), QStringLiteral("%EF%BF%BDa"));
}

TEST(PercentEncodingTest, DecodeValidUtf8AndLeaveEverythingElse)
{
    // Validity is judged per sequence, not per text: in "%C3%41" the byte 41 cannot continue C3,
    // so C3 stays escaped while 41 still becomes "A".
    const Case cases[] = {
        {u"My%20Node", u"My Node"},
        {u"a+b", u"a+b"}, // "+" is not a blank
        {u"%E8%8A%82%E7%82%B9", u"节点"},
        {u"%e8%8a%82", u"节"}, // lower-case hex
        {u"%F0%9F%9A%80", u"\U0001F680"},
        {u"100%", u"100%"},                     // "%" at the end
        {u"%zz%4", u"%zz%4"},                   // not two hex digits
        {u"%FF", u"%FF"},                       // never valid in UTF-8
        {u"%C3", u"%C3"},                       // truncated sequence
        {u"%C3%41", u"%C3A"},                   // lead byte without continuation, then "A"
        {u"%80%41", u"%80A"},                   // stray continuation byte
        {u"%C0%AF", u"%C0%AF"},                 // overlong "/"
        {u"%ED%A0%80", u"%ED%A0%80"},           // surrogate
        {u"%F4%90%80%80", u"%F4%90%80%80"},     // above U+10FFFF
        {u"%E8%8A%82%FF%E7%82%B9", u"节%FF点"}, // valid text around an invalid byte
        {u"%2541", u"%41"},                     // decoded once only
        {u"raw 节点 text", u"raw 节点 text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncoding::Decode(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.input).toStdString();
    EXPECT_EQ(PercentEncoding::Decode(u"a%00b"), QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // A run of escapes longer than any name: one multi-byte character after another.
    EXPECT_EQ(PercentEncoding::Decode(QStringLiteral("%E8%8A%82").repeated(40) + QStringLiteral("%FF")),
              QStringLiteral("节").repeated(40) + QStringLiteral("%FF"));
}

TEST(PercentEncodingTest, EncodeThenDecodeGivesTheText)
{
    // The first text holds a literal "%20", which survives because its percent sign is itself
    // encoded: "%2520" decodes once, back to "%20".
    const QString texts[]
        = {QStringLiteral("p@ss:w/rd+%20 ü \U0001F600"), QStringLiteral("Иван Петров"), QStringLiteral("سرور"), QString()};
    for (const QString& t : texts)
        EXPECT_EQ(PercentEncoding::Decode(PercentEncoding::Encode(t)), t);
}

} // namespace

TEST(PercentEncodingTest, EncodeKeepingEscapesLeavesValidEscapesAsWritten)
{
    // A percent sign is kept only when two hex digits follow, and their case is unchanged. In
    // "%%41" the first is followed by "%4" and becomes "%25", while "%41" stays. "%E9" also stays,
    // though that byte alone is not valid UTF-8.
    const struct
    {
        const char16_t* text;
        const char16_t* encoded;
    } cases[] = {
        {u"%40id", u"%40id"}, {u"a%2fb%2F", u"a%2fb%2F"},  {u"%", u"%25"}, {u"%4", u"%254"}, {u"%zz@", u"%25zz%40"},
        {u"%%41", u"%25%41"}, {u"é %E9", u"%C3%A9%20%E9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncoding::EncodeKeepingEscapes(QStringView(c.text)), QString::fromUtf16(c.encoded))
            << QString::fromUtf16(c.text).toStdString();
}
