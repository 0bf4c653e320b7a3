#include "links/YamlDocument.h"

#include "links/YamlError.h"

#include <QHash>
#include <QSet>

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Keeps the libyaml parser and its current event released on every exit path.
class ParserGuard
{
public:
    ParserGuard()
    {
        if (!yaml_parser_initialize(&parser))
            throw YamlError("out of memory");
    }
    ~ParserGuard() { yaml_parser_delete(&parser); }
    ParserGuard(const ParserGuard&) = delete;
    ParserGuard& operator=(const ParserGuard&) = delete;

    yaml_parser_t parser {};
};

class EventGuard
{
public:
    ~EventGuard()
    {
        if (filled)
            yaml_event_delete(&event);
    }
    void Reset()
    {
        if (filled)
            yaml_event_delete(&event);
        filled = false;
    }

    yaml_event_t event {};
    bool filled = false;
};

QString FromUtf8(const unsigned char* data, size_t length)
{
    if (data == nullptr)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(length));
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool IsNullScalar(const yaml_event_t& e, const QString& text, const QString& tag)
{
    if (tag == QLatin1String("tag:yaml.org,2002:null"))
        return true;
    if (!tag.isEmpty() || e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE)
        return false;
    return text.isEmpty() || text == QLatin1String("~") || text == QLatin1String("null")
        || text == QLatin1String("Null") || text == QLatin1String("NULL");
}

YamlScalarStyle StyleOf(yaml_scalar_style_t style)
{
    switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
        return YamlScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
        return YamlScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
        return YamlScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
        return YamlScalarStyle::Folded;
    default:
        return YamlScalarStyle::Plain;
    }
}

class Builder
{
public:
    explicit Builder(const YamlLoadLimits& limits) : m_limits(limits) {}

    std::shared_ptr<YamlStreamData> Run(QByteArrayView utf8)
    {
        ParserGuard guard;
        yaml_parser_t& parser = guard.parser;
        // libyaml insists on a pointer even for empty input.
        static const unsigned char empty[1] = {0};
        const auto* input = utf8.isEmpty() ? empty : reinterpret_cast<const unsigned char*>(utf8.data());
        yaml_parser_set_input_string(&parser, input, size_t(utf8.size()));
        yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);

        EventGuard current;
        for (;;) {
            current.Reset();
            if (!yaml_parser_parse(&parser, &current.event))
                ThrowParserError(parser);
            current.filled = true;
            const yaml_event_t& e = current.event;
            m_mark = e.start_mark;
            switch (e.type) {
            case YAML_STREAM_END_EVENT:
                return std::move(m_data);
            case YAML_DOCUMENT_START_EVENT:
                m_anchors.clear();
                m_root = -1;
                break;
            case YAML_DOCUMENT_END_EVENT:
                m_data->documentRoots.push_back(m_root);
                break;
            case YAML_SCALAR_EVENT:
                AddScalar(e);
                break;
            case YAML_ALIAS_EVENT:
                AddAlias(e);
                break;
            case YAML_SEQUENCE_START_EVENT:
                Open(YamlNodeKind::Sequence, e.data.sequence_start.anchor, e.data.sequence_start.tag);
                break;
            case YAML_MAPPING_START_EVENT:
                Open(YamlNodeKind::Mapping, e.data.mapping_start.anchor, e.data.mapping_start.tag);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                Close();
                break;
            default:
                break;
            }
        }
    }

private:
    struct Frame
    {
        int32_t node = -1;
        QByteArray anchor;
        std::optional<QSet<QString>> keys; // made once the mapping grows past a few keys
        bool hasNullKey = false;
    };

    [[noreturn]] void Fail(const char* message) const
    {
        throw YamlError(message, long(m_mark.line), long(m_mark.column));
    }

    [[noreturn]] static void ThrowParserError(const yaml_parser_t& parser)
    {
        std::string message = parser.problem ? parser.problem : "invalid YAML";
        if (parser.context)
            message = std::string(parser.context) + ": " + message;
        throw YamlError(message, long(parser.problem_mark.line), long(parser.problem_mark.column));
    }

    int32_t NewNode(YamlNodeData data, uint64_t weight, int height)
    {
        if (m_data->nodes.size() >= size_t(std::numeric_limits<int32_t>::max()))
            Fail("too many nodes");
        m_data->nodes.push_back(std::move(data));
        m_weight.push_back(weight);
        m_height.push_back(height);
        return int32_t(m_data->nodes.size() - 1);
    }

    void Attach(int32_t child)
    {
        if (m_stack.empty()) {
            m_root = child;
            return;
        }
        Frame& top = m_stack.back();
        YamlNodeData& parent = m_data->nodes[size_t(top.node)];
        if (parent.kind == YamlNodeKind::Mapping && parent.children.size() % 2 == 0)
            CheckUniqueKey(top, parent, child);
        parent.children.push_back(child);
        m_weight[size_t(top.node)] = SaturatingAdd(m_weight[size_t(top.node)], m_weight[size_t(child)]);
        m_height[size_t(top.node)] = std::max(m_height[size_t(top.node)], m_height[size_t(child)] + 1);
    }

    void CheckUniqueKey(Frame& top, const YamlNodeData& parent, int32_t key)
    {
        const YamlNodeData& k = m_data->nodes[size_t(key)];
        if (k.kind != YamlNodeKind::Scalar)
            return;
        if (k.isNull) {
            if (top.hasNullKey)
                Fail("duplicate mapping key");
            top.hasNullKey = true;
            return;
        }
        // Small mappings are searched; a set is made once a mapping grows, so a
        // hostile mapping of many keys stays linear.
        constexpr size_t kLinearLimit = 16;
        if (!top.keys) {
            for (size_t i = 0; i < parent.children.size(); i += 2) {
                const YamlNodeData& other = m_data->nodes[size_t(parent.children[i])];
                if (other.kind == YamlNodeKind::Scalar && !other.isNull && other.text == k.text)
                    Fail("duplicate mapping key");
            }
            if (parent.children.size() / 2 < kLinearLimit)
                return;
            top.keys.emplace();
            for (size_t i = 0; i < parent.children.size(); i += 2) {
                const YamlNodeData& other = m_data->nodes[size_t(parent.children[i])];
                if (other.kind == YamlNodeKind::Scalar && !other.isNull)
                    top.keys->insert(other.text);
            }
        } else if (top.keys->contains(k.text)) {
            Fail("duplicate mapping key");
        }
        top.keys->insert(k.text);
    }

    void Register(const unsigned char* anchor, int32_t node)
    {
        if (anchor != nullptr)
            m_anchors.insert(QByteArray(reinterpret_cast<const char*>(anchor)), node);
    }

    void AddScalar(const yaml_event_t& e)
    {
        YamlNodeData data;
        data.kind = YamlNodeKind::Scalar;
        data.text = FromUtf8(e.data.scalar.value, e.data.scalar.length);
        data.tag = e.data.scalar.tag ? QString::fromUtf8(reinterpret_cast<const char*>(e.data.scalar.tag)) : QString();
        data.style = StyleOf(e.data.scalar.style);
        data.isNull = IsNullScalar(e, data.text, data.tag);
        const int32_t node = NewNode(std::move(data), 1, 0);
        Register(e.data.scalar.anchor, node);
        Attach(node);
    }

    void AddAlias(const yaml_event_t& e)
    {
        const auto it = m_anchors.constFind(QByteArray(reinterpret_cast<const char*>(e.data.alias.anchor)));
        if (it == m_anchors.constEnd())
            Fail("alias to an unknown anchor");
        const int32_t target = it.value();
        if (int(m_stack.size()) + m_height[size_t(target)] > m_limits.maxDepth)
            Fail("nesting too deep");
        m_aliasExpansion = SaturatingAdd(m_aliasExpansion, m_weight[size_t(target)]);
        if (m_aliasExpansion > m_limits.maxAliasExpansion)
            Fail("aliases expand to too many nodes");
        Attach(target);
    }

    void Open(YamlNodeKind kind, const unsigned char* anchor, const unsigned char* tag)
    {
        if (int(m_stack.size()) + 1 > m_limits.maxDepth)
            Fail("nesting too deep");
        YamlNodeData data;
        data.kind = kind;
        data.tag = tag ? QString::fromUtf8(reinterpret_cast<const char*>(tag)) : QString();
        Frame frame;
        frame.node = NewNode(std::move(data), 1, 1);
        // The anchor takes effect when the collection is complete, so an alias
        // inside it cannot point back at it and make a cycle.
        if (anchor != nullptr)
            frame.anchor = QByteArray(reinterpret_cast<const char*>(anchor));
        m_stack.push_back(std::move(frame));
    }

    void Close()
    {
        if (m_stack.empty())
            Fail("unbalanced collection end");
        Frame frame = std::move(m_stack.back());
        m_stack.pop_back();
        m_data->nodes[size_t(frame.node)].children.shrink_to_fit();
        if (!frame.anchor.isNull())
            m_anchors.insert(frame.anchor, frame.node);
        Attach(frame.node);
    }

    YamlLoadLimits m_limits;
    std::shared_ptr<YamlStreamData> m_data = std::make_shared<YamlStreamData>();
    std::vector<uint64_t> m_weight; // node count with aliases counted as copies
    std::vector<int> m_height;      // nesting levels below and including the node
    std::vector<Frame> m_stack;
    QHash<QByteArray, int32_t> m_anchors;
    uint64_t m_aliasExpansion = 0;
    int32_t m_root = -1;
    yaml_mark_t m_mark {};
};

} // namespace

YamlDocument YamlDocument::Load(const QString& text, const YamlLoadLimits& limits)
{
    const QByteArray utf8 = text.toUtf8();
    return Load(QByteArrayView(utf8), limits);
}

YamlDocument YamlDocument::Load(QByteArrayView utf8, const YamlLoadLimits& limits)
{
    Builder builder(limits);
    return YamlDocument(builder.Run(utf8));
}

qsizetype YamlDocument::DocumentCount() const
{
    return m_stream ? qsizetype(m_stream->documentRoots.size()) : 0;
}

YamlNode YamlDocument::Root(qsizetype document) const
{
    if (document < 0 || document >= DocumentCount())
        return {};
    return YamlNode(m_stream, m_stream->documentRoots[size_t(document)]);
}
