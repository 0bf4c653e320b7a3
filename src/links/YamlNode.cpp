#include "links/YamlNode.h"

#include "util/TextRules.h"

NullableString YamlNode::Value() const
{
    if (!IsScalar() || Data().isNull)
        return std::nullopt;
    return Data().text;
}

qsizetype YamlNode::Size() const
{
    switch (Kind()) {
    case YamlNodeKind::Sequence:
        return qsizetype(Data().children.size());
    case YamlNodeKind::Mapping:
        return qsizetype(Data().children.size() / 2);
    default:
        return 0;
    }
}

YamlNode YamlNode::At(qsizetype i) const
{
    if (!IsSequence() || i < 0 || i >= Size())
        return {};
    return Handle(Data().children[size_t(i)]);
}

YamlNode YamlNode::KeyAt(qsizetype i) const
{
    if (!IsMapping() || i < 0 || i >= Size())
        return {};
    return Handle(Data().children[size_t(2 * i)]);
}

YamlNode YamlNode::ValueAt(qsizetype i) const
{
    if (!IsMapping() || i < 0 || i >= Size())
        return {};
    return Handle(Data().children[size_t(2 * i + 1)]);
}

YamlNode YamlNode::Find(QStringView key) const
{
    if (!IsMapping())
        return {};
    const auto& children = Data().children;
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        const YamlNodeData& k = m_stream->nodes[size_t(children[i])];
        if (k.kind == YamlNodeKind::Scalar && !k.isNull && k.text == key)
            return Handle(children[i + 1]);
    }
    return {};
}

YamlNode YamlNode::FindIgnoreCase(QStringView key) const
{
    if (!IsMapping())
        return {};
    const auto& children = Data().children;
    for (size_t i = 0; i + 1 < children.size(); i += 2) {
        const YamlNodeData& k = m_stream->nodes[size_t(children[i])];
        if (k.kind == YamlNodeKind::Scalar && !k.isNull && TextRules::EqualsIgnoreCase(k.text, key))
            return Handle(children[i + 1]);
    }
    return {};
}
