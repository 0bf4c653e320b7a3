#pragma once

#include "util/NullableString.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

enum class YamlNodeKind : uint8_t
{
    None,
    Scalar,
    Sequence,
    Mapping
};

// The presentation style of a scalar as it was written.
enum class YamlScalarStyle : uint8_t
{
    Plain,
    SingleQuoted,
    DoubleQuoted,
    Literal,
    Folded
};

// Storage shared by every node handle of one loaded stream, kept compact since
// outside input can hold millions of nodes: a node is 16 bytes, scalar texts lie
// back to back in one buffer and the children of every collection lie side by
// side in one index list. An alias refers to the node of its anchor, so a
// document that repeats a node through aliases stores it once.
struct YamlNodeData
{
    YamlNodeKind kind = YamlNodeKind::None;
    YamlScalarStyle style = YamlScalarStyle::Plain;
    bool isNull = false;
    int32_t tag = -1;  // index into YamlStreamData::tags, -1 when no tag was written
    int32_t first = 0; // scalar: offset of its text; collection: offset of its children
    int32_t count = 0; // scalar: text length; sequence: items; mapping: 2 x entries (key, value, ...)
};

struct YamlStreamData
{
    std::vector<YamlNodeData> nodes;
    std::vector<int32_t> children;
    QString texts;
    std::vector<QString> tags;
    std::vector<int32_t> documentRoots;

    QStringView TextOf(const YamlNodeData& node) const { return QStringView(texts).mid(node.first, node.count); }
};

// A read-only handle on one node of a loaded YAML stream. A default-made handle
// (or the result of a failed lookup) is "no node": IsValid() is false and every
// query gives an empty answer.
class YamlNode
{
public:
    YamlNode() = default;
    YamlNode(std::shared_ptr<const YamlStreamData> stream, int32_t index) : m_stream(std::move(stream)), m_index(index) {}

    bool IsValid() const { return m_stream != nullptr && m_index >= 0; }
    YamlNodeKind Kind() const { return IsValid() ? Data().kind : YamlNodeKind::None; }
    bool IsScalar() const { return Kind() == YamlNodeKind::Scalar; }
    bool IsSequence() const { return Kind() == YamlNodeKind::Sequence; }
    bool IsMapping() const { return Kind() == YamlNodeKind::Mapping; }

    // Scalar value: null for a YAML null (a plain scalar that is empty or one of
    // "~", "null", "Null", "NULL" without a tag, or any scalar tagged !!null),
    // otherwise the text. Quoted scalars always have a value, so '' and "null"
    // are texts. Not a scalar: null.
    NullableString Value() const;
    // Scalar text as written (after YAML's own unescaping), empty for non-scalars.
    QString Text() const { return TextView().toString(); }
    // The same without a copy; valid as long as a handle on the stream exists.
    QStringView TextView() const { return IsScalar() ? m_stream->TextOf(Data()) : QStringView(); }
    YamlScalarStyle Style() const { return IsScalar() ? Data().style : YamlScalarStyle::Plain; }
    // Explicit tag as resolved by the parser ("tag:yaml.org,2002:str" for !!str), empty when none.
    QString Tag() const;

    // Number of items of a sequence or of entries of a mapping; 0 otherwise.
    qsizetype Size() const;
    // Item of a sequence.
    YamlNode At(qsizetype i) const;
    // Key and value of the i-th entry of a mapping, in document order.
    YamlNode KeyAt(qsizetype i) const;
    YamlNode ValueAt(qsizetype i) const;

    // The value of the first mapping entry whose key is a scalar with exactly
    // this text (ordinal); no node when there is none or this is not a mapping.
    YamlNode Find(QStringView key) const;
    // The same, with ASCII letters compared without regard to case.
    YamlNode FindIgnoreCase(QStringView key) const;

private:
    const YamlNodeData& Data() const { return m_stream->nodes[size_t(m_index)]; }
    YamlNode Handle(int32_t index) const { return YamlNode(m_stream, index); }
    template <class KeyEquals>
    YamlNode FindBy(QStringView key, KeyEquals equals) const;

    std::shared_ptr<const YamlStreamData> m_stream;
    int32_t m_index = -1;
};
