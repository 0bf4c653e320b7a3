#include "links/YamlDocument.h"
#include "links/YamlError.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

YamlNode RootOf(const char* text)
{
    return YamlDocument::Load(QString::fromUtf8(text)).Root();
}

} // namespace

TEST(YamlDocumentTest, KeepsNodeKindsOrderAndScalarStyles)
{
    const YamlNode root = RootOf("# comment\n"
                                 "b: plain\n"
                                 "a: 'single'\n"
                                 "c: \"dq\\tx\"\n"
                                 "d: |\n  lit\n"
                                 "list: [1, two]\n");
    ASSERT_TRUE(root.IsMapping());
    ASSERT_EQ(root.Size(), 5);
    EXPECT_EQ(root.KeyAt(0).Text(), "b");
    EXPECT_EQ(root.KeyAt(1).Text(), "a");
    EXPECT_EQ(root.ValueAt(1).Style(), YamlScalarStyle::SingleQuoted);
    EXPECT_EQ(root.ValueAt(2).Text(), "dq\tx");
    EXPECT_EQ(root.ValueAt(2).Style(), YamlScalarStyle::DoubleQuoted);
    EXPECT_EQ(root.ValueAt(3).Text(), "lit\n");
    EXPECT_EQ(root.ValueAt(3).Style(), YamlScalarStyle::Literal);
    const YamlNode list = root.Find(u"list");
    ASSERT_TRUE(list.IsSequence());
    EXPECT_EQ(list.Size(), 2);
    EXPECT_EQ(list.At(1).Value(), QString("two"));
    EXPECT_FALSE(list.At(2).IsValid());
    EXPECT_FALSE(root.Find(u"missing").IsValid());
    EXPECT_FALSE(root.Find(u"missing").Value().has_value());
}

TEST(YamlDocumentTest, NullLikeScalarsHaveNoValueUnlessQuotedOrTagged)
{
    struct Case
    {
        const char* yaml;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {"k:", std::nullopt},          {"k: ~", std::nullopt},       {"k: null", std::nullopt},        {"k: NULL", std::nullopt},
        {"k: !!null x", std::nullopt}, {"k: ''", QString("")},       {"k: \"null\"", QString("null")}, {"k: !!str null", QString("null")},
        {"k: nil", QString("nil")},    {"k: nUll", QString("nUll")},
    };
    for (const Case& c : cases) {
        const YamlNode value = RootOf(c.yaml).Find(u"k");
        EXPECT_TRUE(value.IsScalar()) << c.yaml;
        EXPECT_EQ(value.Value(), c.value) << c.yaml;
    }
}

TEST(YamlDocumentTest, KeyLookupIgnoresAsciiCaseOnlyWhenAsked)
{
    const YamlNode root = RootOf("Server: a\nserver2: b\n");
    EXPECT_FALSE(root.Find(u"server").IsValid());
    EXPECT_EQ(root.FindIgnoreCase(u"SERVER").Value(), QString("a"));
    EXPECT_FALSE(root.FindIgnoreCase(u"serveR2x").IsValid());
}

TEST(YamlDocumentTest, StreamsHoldEveryDocument)
{
    const YamlDocument doc = YamlDocument::Load(QStringLiteral("a: 1\n---\n- x\n...\n"));
    ASSERT_EQ(doc.DocumentCount(), 2);
    EXPECT_TRUE(doc.Root(0).IsMapping());
    EXPECT_TRUE(doc.Root(1).IsSequence());
    EXPECT_FALSE(doc.Root(2).IsValid());
    EXPECT_EQ(YamlDocument::Load(QStringLiteral("# only a comment\n")).DocumentCount(), 0);
    EXPECT_EQ(YamlDocument::Load(QString()).DocumentCount(), 0);
}

TEST(YamlDocumentTest, AliasesShareTheAnchoredNode)
{
    const YamlNode root = RootOf("base: &b {port: 1}\nuse: *b\nmerge:\n  <<: *b\n");
    EXPECT_EQ(root.Find(u"use").Find(u"port").Value(), QString("1"));
    // Merge keys are ordinary keys: nothing is merged in.
    const YamlNode merge = root.Find(u"merge");
    EXPECT_TRUE(merge.Find(u"<<").IsMapping());
    EXPECT_FALSE(merge.Find(u"port").IsValid());
}

TEST(YamlDocumentTest, InvalidTextsThrow)
{
    const QByteArray cases[] = {
        "a: [1, 2",                // unclosed flow sequence
        "a: b: c",                 // mapping values are not allowed here
        "key: 'unterminated",      //
        "a: *nowhere",             // unknown anchor
        "a: &x [*x]",              // an alias inside its own anchor
        "a: 1\na: 2",              // repeated key
        "? ~\n: 1\n? null\n: 2\n", // repeated null key
        "a: \"\\xZZ\"",            // bad escape
        "---\na: 1\n---\n[",       // a later document is broken
        QByteArray("a: b\0c", 6),  // NUL byte
        "a: \xff\xfe",             // invalid UTF-8
        "\t- tab indentation",     //
    };
    for (const QByteArray& text : cases)
        EXPECT_THROW(YamlDocument::Load(QByteArrayView(text)), YamlError) << text.toStdString();
}

TEST(YamlDocumentTest, RepeatedKeysAreFoundInLargeMappingsToo)
{
    QByteArray text;
    for (int i = 0; i < 100; ++i)
        text += "k" + QByteArray::number(i) + ": v\n";
    EXPECT_NO_THROW(YamlDocument::Load(QByteArrayView(text)));
    text += "k57: again\n";
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(text)), YamlError);
}

TEST(YamlDocumentTest, ErrorsCarryThePosition)
{
    try {
        YamlDocument::Load(QStringLiteral("a: 1\nb: [\n"));
        FAIL() << "no error";
    } catch (const YamlError& e) {
        EXPECT_GE(e.Line(), 1);
        EXPECT_NE(std::string(e.what()).find("line"), std::string::npos);
    }
}

TEST(YamlDocumentTest, NestingIsLimited)
{
    const auto nested = [](int depth, const char* open, const char* close) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "x";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    EXPECT_NO_THROW(YamlDocument::Load(QByteArrayView(nested(64, "[", "]"))));
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(nested(65, "[", "]"))), YamlError);
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(nested(100000, "{a: ", "}"))), YamlError);

    QByteArray block;
    for (int i = 0; i < 70; ++i)
        block += QByteArray(i * 2, ' ') + "k:\n";
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(block)), YamlError);

    // An alias counts with the depth of its node.
    const QByteArray deep = "a: &d " + nested(40, "[", "]") + "\nb: " + nested(30, "[", "]").replace("x", "*d");
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(deep)), YamlError);
}

TEST(YamlDocumentTest, AliasBombFailsInsteadOfExpanding)
{
    QByteArray text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 10; ++i) {
        const QByteArray prev = "*a" + QByteArray::number(i - 1);
        text += "a" + QByteArray::number(i) + ": &a" + QByteArray::number(i) + " [" + prev;
        for (int j = 0; j < 9; ++j)
            text += ", " + prev;
        text += "]\n";
    }
    EXPECT_THROW(YamlDocument::Load(QByteArrayView(text)), YamlError);

    // A few aliases to a small node, as Clash files use them, are fine.
    EXPECT_NO_THROW(YamlDocument::Load(QStringLiteral("d: &d {udp: true}\np: [*d, *d, *d]\n")));
}

TEST(YamlDocumentTest, HugeScalarOnOneLineLoads)
{
    QByteArray text = "k: ";
    text += QByteArray(4 * 1024 * 1024, 'a');
    const YamlDocument doc = YamlDocument::Load(QByteArrayView(text));
    EXPECT_EQ(doc.Root().Find(u"k").Text().size(), 4 * 1024 * 1024);
}
