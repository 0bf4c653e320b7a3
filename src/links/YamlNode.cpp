/*
 * Answers queries by following indexes into the stream data that handles share, so walking the
 * tree hands out new handles and copies no nodes. A lookup that fails returns a default-made
 * handle, which itself answers every query emptily, so calls can be chained without a check after
 * each step.
 */
#include "links/YamlNode.h"

#include "util/TextRules.h"

NullableString YamlNode::Value() const
{
    if (!IsScalar() || Data().isNull)
        return std::nullopt;
    return Text();
}

QString YamlNode::Tag() const
{
    if (!IsValid() || Data().tag < 0)
        return {};
    return m_stream->tags[size_t(Data().tag)];
}

qsizetype YamlNode::Size() const
{
    switch (Kind()) {
    case YamlNodeKind::Sequence:
        return Data().count;
    case YamlNodeKind::Mapping:
        return Data().count / 2;
    default:
        return 0;
    }
}

YamlNode YamlNode::At(qsizetype i) const
{
    if (!IsSequence() || i < 0 || i >= Size())
        return {};
    return Handle(m_stream->children[size_t(Data().first + i)]);
}

YamlNode YamlNode::KeyAt(qsizetype i) const
{
    if (!IsMapping() || i < 0 || i >= Size())
        return {};
    return Handle(m_stream->children[size_t(Data().first + 2 * i)]);
}

YamlNode YamlNode::ValueAt(qsizetype i) const
{
    if (!IsMapping() || i < 0 || i >= Size())
        return {};
    // Keys and values alternate in the child list: with first = 10, entry 2 has its key at 14 and
    // its value at 15. An index past Size() would land in another collection's children, hence the
    // range check before it.
    return Handle(m_stream->children[size_t(Data().first + 2 * i + 1)]);
}

template <class KeyEquals>
YamlNode YamlNode::FindBy(QStringView key, KeyEquals equals) const
{
    if (!IsMapping())
        return {};
    const YamlNodeData& mapping = Data();
    for (int32_t i = 0; i + 1 < mapping.count; i += 2) {
        const YamlNodeData& k = m_stream->nodes[size_t(m_stream->children[size_t(mapping.first + i)])];
        // Null keys are passed over, so searching for "null" does not find a plain null key.
        if (k.kind == YamlNodeKind::Scalar && !k.isNull && equals(m_stream->TextOf(k), key))
            return Handle(m_stream->children[size_t(mapping.first + i + 1)]);
    }
    return {};
}

YamlNode YamlNode::Find(QStringView key) const
{
    return FindBy(key, [](QStringView a, QStringView b) { return a == b; });
}

YamlNode YamlNode::FindIgnoreCase(QStringView key) const
{
    return FindBy(key, [](QStringView a, QStringView b) { return TextRules::EqualsIgnoreCase(a, b); });
}
