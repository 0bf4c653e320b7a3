/*
 * Pins down which texts each Base64Text decoder accepts and what the two encoders write. Tables
 * pair a text with the expected bytes, or with nullopt where decoding must fail. The strict,
 * tolerant and unbroken decoders are then told apart by padding, alphabet and blanks, and a round
 * trip ties encoders and decoders together.
 */
#include "util/Base64Text.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64TextTest, EncodesBothAlphabets)
{
    // The 24 bits split into the values 62, 63, 63, 62, so only the two characters that differ
    // between the alphabets appear.
    const QByteArray bytes("\xfb\xff\xfe", 3);
    EXPECT_EQ(Base64Text::Encode(bytes), QStringLiteral("+//+"));
    EXPECT_EQ(Base64Text::EncodeUrl(bytes), QStringLiteral("-__-"));
    EXPECT_EQ(Base64Text::Encode("a"), QStringLiteral("YQ=="));
    EXPECT_EQ(Base64Text::Encode("ab"), QStringLiteral("YWI="));
    EXPECT_EQ(Base64Text::EncodeUrl("a"), QStringLiteral("YQ"));
    EXPECT_EQ(Base64Text::Encode(""), QString());
}

TEST(Base64TextTest, StandardDecoding)
{
    struct Case
    {
        const char* text;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"YWJj", QByteArray("abc")},
        {"YQ==", QByteArray("a")},
        {"YWI=", QByteArray("ab")},
        {"", QByteArray("")},
        {" Y W\r\nJ j\t", QByteArray("abc")}, // blanks and line breaks are skipped
        {"YR==", QByteArray("a")},            // unused low bits are not checked
        {"YQ", std::nullopt},                 // padding required
        {"YQ=", std::nullopt},
        {"Y===", std::nullopt},
        {"YQ==YQ==", std::nullopt}, // data after padding
        {"-_-_", std::nullopt},     // url alphabet is not standard
        {"YWJj!", std::nullopt},
        {"YWJjZ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Text::DecodeStandard(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(Base64TextTest, TolerantDecodingAcceptsUrlAlphabetAndMissingPadding)
{
    struct Case
    {
        const char* text;
        std::optional<QByteArray> expected;
    };
    // The length modulo four decides: a remainder of 2 lacks two padding characters and 3 lacks
    // one, while 1 leaves six bits, too few for a byte.
    const Case cases[] = {
        {"YQ", QByteArray("a")},
        {"YWI", QByteArray("ab")},
        {"YQ==", QByteArray("a")},
        {"-__-", QByteArray("\xfb\xff\xfe", 3)},
        {"+//+", QByteArray("\xfb\xff\xfe", 3)},
        {"YWJjZ", std::nullopt}, // one character over a quantum cannot be padded
        {"Y", std::nullopt},
        {"YQ=", QByteArray("a")}, // length 3 gets one more "="
        {"@@@@", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64Text::DecodeTolerant(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(Base64TextTest, UnbrokenDecodingRefusesBlanksAndOtherwiseAgreesWithTolerant)
{
    // Refused texts are listed too, so the decoders must also agree on nullopt.
    const char* agreeing[] = {"YQ", "YWI", "YQ==", "-__-", "+//+", "YWJjZ", "Y", "YQ=", "@@@@", "", "YQ==YQ=="};
    for (const char* text : agreeing)
        EXPECT_EQ(Base64Text::DecodeTolerantUnbroken(QString::fromLatin1(text)), Base64Text::DecodeTolerant(QString::fromLatin1(text)))
            << text;
    const char* broken[] = {"YW Jj", "YWJj\r\nZGVm\r\n", "\tYWJj", "YWJj\n"};
    for (const char* text : broken) {
        EXPECT_TRUE(Base64Text::DecodeTolerant(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(Base64Text::DecodeTolerantUnbroken(QString::fromLatin1(text))) << text;
    }
}

TEST(Base64TextTest, RoundTripOfEveryLength)
{
    QByteArray bytes;
    // Lengths 0 to 39 cover each remainder modulo three, and so no padding, two characters and
    // one.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(Base64Text::DecodeStandard(Base64Text::Encode(bytes)), bytes);
        EXPECT_EQ(Base64Text::DecodeTolerant(Base64Text::EncodeUrl(bytes)), bytes);
        // The value wraps modulo 256 (200, 237, 18, ...), which mixes high and low bytes.
        bytes.append(char(i * 37 + 200));
    }
}

} // namespace
