/*
 * Turns YAML text into flat arrays that nodes refer to by index. Load hands the bytes to a
 * Builder, which pulls libyaml events one by one: scalars are stored at once, while a collection
 * gathers its children in a frame and is stored when it ends. An alias adds the index of its
 * anchor's node again instead of a copy, so the result is a graph without cycles. Depth, alias
 * expansion and duplicate keys are checked on the way, and any breach throws YamlError. The
 * finished arrays are shared by the document and the nodes it gives out.
 */
#include "links/YamlDocument.h"

#include "links/YamlError.h"

#include <QHash>

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>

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
    // A copy would release the same parser twice.
    ParserGuard(const ParserGuard&) = delete;
    ParserGuard& operator=(const ParserGuard&) = delete;

    yaml_parser_t parser{};
};

class EventGuard
{
public:
    ~EventGuard()
    {
        if (filled)
            yaml_event_delete(&event);
    }
    // Has to run before each new event is parsed, since libyaml overwrites the event without
    // freeing what it held.
    void Reset()
    {
        if (filled)
            yaml_event_delete(&event);
        filled = false;
    }

    yaml_event_t event{};
    bool filled = false;
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    // The comparison is arranged so that it cannot wrap itself; a sum past the maximum stays at
    // the maximum and still exceeds a smaller limit.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool IsNullScalar(const yaml_event_t& e, const QString& text, const QString& tag)
{
    if (tag == QLatin1String("tag:yaml.org,2002:null"))
        return true;
    // Quotes or another tag make it text: a plain ~ is null, but "~" in quotes and !!str ~ are
    // not.
    if (!tag.isEmpty() || e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE)
        return false;
    return text.isEmpty() || text == QLatin1String("~") || text == QLatin1String("null") || text == QLatin1String("Null")
        || text == QLatin1String("NULL");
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

// Builds the data of one stream. The frames up to m_depth are the collections now open, innermost
// last; a finished node goes through Attach to the innermost one, or becomes the document's root
// when none is open.
class Builder
{
public:
    explicit Builder(const YamlLoadLimits& limits) : m_limits(limits) {}

    // Works once per Builder, because the result is moved out at the end. The bytes must stay
    // alive during the call, as libyaml reads them in place.
    std::shared_ptr<YamlStreamData> Run(QByteArrayView utf8)
    {
        ParserGuard guard;
        yaml_parser_t& parser = guard.parser;
        // libyaml insists on a pointer even for empty input.
        static const unsigned char empty[1] = {0};
        const auto* input = utf8.isEmpty() ? empty : reinterpret_cast<const unsigned char*>(utf8.data());
        yaml_parser_set_input_string(&parser, input, size_t(utf8.size()));
        // Setting the encoding turns off libyaml's own detection, which could choose UTF-16 from a
        // byte order mark.
        yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);

        EventGuard current;
        for (;;) {
            current.Reset();
            if (!yaml_parser_parse(&parser, &current.event))
                ThrowParserError(parser);
            // Set only after success, since a failed parse leaves no event to free.
            current.filled = true;
            const yaml_event_t& e = current.event;
            // Kept so that Fail can report the position of the event being handled.
            m_mark = e.start_mark;
            switch (e.type) {
            case YAML_STREAM_END_EVENT:
                m_data->nodes.shrink_to_fit();
                m_data->children.shrink_to_fit();
                m_data->texts.squeeze();
                return std::move(m_data);
            case YAML_DOCUMENT_START_EVENT:
                // Anchors are valid within one document only, while tags and the alias expansion
                // count run on through the stream.
                m_anchors.clear();
                m_root = -1;
                break;
            case YAML_DOCUMENT_END_EVENT:
                // Still -1 if no node was attached since the document began.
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
    // What an alias needs to know of its anchor's node.
    struct Anchored
    {
        int32_t node = -1;
        uint64_t weight = 1; // nodes it stands for, aliases inside counted as copies
        int height = 0;      // collection levels it spans
    };

    // One open collection. Frames are reused from depth to depth, so their
    // child lists keep their capacity.
    struct Frame
    {
        int32_t node = -1;
        QByteArray anchor;
        bool hasAnchor = false;
        std::vector<int32_t> children;
        uint64_t weight = 1;
        int height = 1;
        bool hasNullKey = false;
        bool keySetBuilt = false;
    };

    // Scalar keys of a large mapping, held as offsets into the text buffer and
    // compared by content, so the buffer may grow meanwhile.
    struct KeyHash
    {
        const YamlStreamData* data;
        size_t operator()(int32_t node) const { return qHash(data->TextOf(data->nodes[size_t(node)])); }
    };
    struct KeyEqual
    {
        const YamlStreamData* data;
        bool operator()(int32_t a, int32_t b) const { return data->TextOf(data->nodes[size_t(a)]) == data->TextOf(data->nodes[size_t(b)]); }
    };
    using KeySet = std::unordered_set<int32_t, KeyHash, KeyEqual>;

    [[noreturn]] void Fail(const char* message) const { throw YamlError(message, long(m_mark.line), long(m_mark.column)); }

    [[noreturn]] static void ThrowParserError(const yaml_parser_t& parser)
    {
        std::string message = parser.problem ? parser.problem : "invalid YAML";
        if (parser.context)
            message = std::string(parser.context) + ": " + message;
        throw YamlError(message, long(parser.problem_mark.line), long(parser.problem_mark.column));
    }

    // Indices, offsets and counts are stored as int32_t, so nodes, children and text must each
    // stay within its range.
    static constexpr size_t kMaxIndex = size_t(std::numeric_limits<int32_t>::max());

    int32_t NewNode(const YamlNodeData& data)
    {
        if (m_data->nodes.size() >= kMaxIndex)
            Fail("too many nodes");
        m_data->nodes.push_back(data);
        return int32_t(m_data->nodes.size() - 1);
    }

    // Stores each distinct tag once and returns its index, or -1 for no tag. Indices stay valid
    // because tags are only ever appended.
    int32_t TagIndex(const unsigned char* tag)
    {
        if (tag == nullptr)
            return -1;
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(tag));
        const auto it = m_tagIndex.constFind(text);
        if (it != m_tagIndex.constEnd())
            return it.value();
        m_data->tags.push_back(text);
        const int32_t index = int32_t(m_data->tags.size() - 1);
        m_tagIndex.insert(text, index);
        return index;
    }

    void Attach(int32_t child, uint64_t weight, int height)
    {
        if (m_depth == 0) {
            m_root = child;
            return;
        }
        Frame& top = m_frames[size_t(m_depth - 1)];
        // Children of a mapping alternate key, value, key, value, so an even count means that this
        // child is a key. The check comes before the push, or the key would be found as its own
        // duplicate.
        if (m_data->nodes[size_t(top.node)].kind == YamlNodeKind::Mapping && top.children.size() % 2 == 0)
            CheckUniqueKey(top, child);
        top.children.push_back(child);
        // For [a, [b]] the inner list has weight 2 and height 1, so the outer one ends with weight
        // 1 + 1 + 2 = 4 and height 2.
        top.weight = SaturatingAdd(top.weight, weight);
        top.height = std::max(top.height, height + 1);
    }

    void CheckUniqueKey(Frame& top, int32_t key)
    {
        const YamlNodeData& k = m_data->nodes[size_t(key)];
        // Collections used as keys are not compared, so two equal ones are both accepted.
        if (k.kind != YamlNodeKind::Scalar)
            return;
        // Null is tracked apart from text, so a null key and a quoted "null" key can stand side by
        // side.
        if (k.isNull) {
            if (top.hasNullKey)
                Fail("duplicate mapping key");
            top.hasNullKey = true;
            return;
        }
        // Small mappings are searched; a set is made once a mapping grows, so a
        // hostile mapping of many keys stays linear.
        constexpr size_t kLinearLimit = 16;
        KeySet& keys = m_keySets[size_t(m_depth - 1)];
        if (!top.keySetBuilt) {
            const QStringView text = m_data->TextOf(k);
            // Step 2 visits the keys and skips the values.
            for (size_t i = 0; i < top.children.size(); i += 2) {
                const YamlNodeData& other = m_data->nodes[size_t(top.children[i])];
                if (other.kind == YamlNodeKind::Scalar && !other.isNull && m_data->TextOf(other) == text)
                    Fail("duplicate mapping key");
            }
            // With up to 15 earlier keys the search above is enough. The 17th key finds 16 before
            // it, and they go into the set together with it.
            if (top.children.size() / 2 < kLinearLimit)
                return;
            keys.clear();
            for (size_t i = 0; i < top.children.size(); i += 2) {
                const YamlNodeData& other = m_data->nodes[size_t(top.children[i])];
                if (other.kind == YamlNodeKind::Scalar && !other.isNull)
                    keys.insert(top.children[i]);
            }
            top.keySetBuilt = true;
        }
        // The set compares text rather than node indices, so an alias used as a key also clashes
        // with a key of the same text.
        if (!keys.insert(key).second)
            Fail("duplicate mapping key");
    }

    void AddScalar(const yaml_event_t& e)
    {
        const QString text = e.data.scalar.value
            ? QString::fromUtf8(reinterpret_cast<const char*>(e.data.scalar.value), qsizetype(e.data.scalar.length))
            : QString();
        // Checked before the casts below, so the offset and the length both fit.
        if (size_t(m_data->texts.size()) + size_t(text.size()) > kMaxIndex)
            Fail("text too long");
        YamlNodeData data;
        data.kind = YamlNodeKind::Scalar;
        data.style = StyleOf(e.data.scalar.style);
        data.tag = TagIndex(e.data.scalar.tag);
        data.isNull = IsNullScalar(e, text, data.tag >= 0 ? m_data->tags[size_t(data.tag)] : QString());
        data.first = int32_t(m_data->texts.size());
        data.count = int32_t(text.size());
        // The node keeps only an offset and a length into this common buffer, so it does not
        // depend on the event, which is freed before the next one.
        m_data->texts.append(text);
        const int32_t node = NewNode(data);
        if (e.data.scalar.anchor != nullptr)
            m_anchors.insert(QByteArray(reinterpret_cast<const char*>(e.data.scalar.anchor)), Anchored{node, 1, 0});
        Attach(node, 1, 0);
    }

    void AddAlias(const yaml_event_t& e)
    {
        // An anchor defined twice gives its latest node, as insert replaces the earlier entry.
        const auto it = m_anchors.constFind(QByteArray(reinterpret_cast<const char*>(e.data.alias.anchor)));
        if (it == m_anchors.constEnd())
            Fail("alias to an unknown anchor");
        const Anchored target = it.value();
        // The alias brings its target's whole height along: at depth 3, a target of height 2 needs
        // a limit of at least 5.
        if (m_depth + target.height > m_limits.maxDepth)
            Fail("nesting too deep");
        // Sums what copies would cost. If a is a list of nine scalars, each alias to it adds 10; a
        // list of nine such aliases weighs 91, and each alias to that adds 91. Nested aliases thus
        // reach the limit although few nodes are stored.
        m_aliasExpansion = SaturatingAdd(m_aliasExpansion, target.weight);
        if (m_aliasExpansion > m_limits.maxAliasExpansion)
            Fail("aliases expand to too many nodes");
        Attach(target.node, target.weight, target.height);
    }

    void Open(YamlNodeKind kind, const unsigned char* anchor, const unsigned char* tag)
    {
        if (m_depth + 1 > m_limits.maxDepth)
            Fail("nesting too deep");
        YamlNodeData data;
        data.kind = kind;
        data.tag = TagIndex(tag);
        // The collection takes its index before its children do; first and count are filled in by
        // Close.
        const int32_t node = NewNode(data);
        if (size_t(m_depth) == m_frames.size()) {
            m_frames.emplace_back();
            m_keySets.emplace_back(0, KeyHash{m_data.get()}, KeyEqual{m_data.get()});
        }
        // Taken after the growth above, which may move the frames.
        Frame& frame = m_frames[size_t(m_depth)];
        ++m_depth;
        frame.node = node;
        frame.children.clear();
        frame.weight = 1;
        frame.height = 1;
        frame.hasNullKey = false;
        frame.keySetBuilt = false;
        // The anchor takes effect when the collection is complete, so an alias
        // inside it cannot point back at it and make a cycle.
        frame.hasAnchor = anchor != nullptr;
        frame.anchor = frame.hasAnchor ? QByteArray(reinterpret_cast<const char*>(anchor)) : QByteArray();
    }

    void Close()
    {
        if (m_depth == 0)
            Fail("unbalanced collection end");
        Frame& frame = m_frames[size_t(m_depth - 1)];
        // Lowered before Attach below, so that the node goes to the enclosing collection and not
        // to itself.
        --m_depth;
        if (m_data->children.size() + frame.children.size() > kMaxIndex)
            Fail("too many nodes");
        YamlNodeData& data = m_data->nodes[size_t(frame.node)];
        // Children are copied out only now, because nested collections write theirs to the same
        // array first. Each collection thus gets one unbroken range: for [a, [b]], b is at 0 and
        // the outer children are at 1 and 2.
        data.first = int32_t(m_data->children.size());
        data.count = int32_t(frame.children.size());
        m_data->children.insert(m_data->children.end(), frame.children.begin(), frame.children.end());
        if (frame.keySetBuilt)
            m_keySets[size_t(m_depth)].clear();
        if (frame.hasAnchor)
            m_anchors.insert(frame.anchor, Anchored{frame.node, frame.weight, frame.height});
        Attach(frame.node, frame.weight, frame.height);
    }

    YamlLoadLimits m_limits;
    std::shared_ptr<YamlStreamData> m_data = std::make_shared<YamlStreamData>();
    std::vector<Frame> m_frames;
    std::vector<KeySet> m_keySets; // one per depth, beside m_frames
    int m_depth = 0;
    QHash<QByteArray, Anchored> m_anchors;
    QHash<QString, int32_t> m_tagIndex;
    uint64_t m_aliasExpansion = 0;
    int32_t m_root = -1;
    yaml_mark_t m_mark{};
};

} // namespace

YamlDocument YamlDocument::Load(const QString& text, const YamlLoadLimits& limits)
{
    // Held in a local so that the bytes outlive the parse.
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
    // This also covers a document without a stream, whose count is 0, so m_stream is not null
    // below.
    if (document < 0 || document >= DocumentCount())
        return {};
    // The node shares ownership of the stream and stays usable after the document is gone.
    return YamlNode(m_stream, m_stream->documentRoots[size_t(document)]);
}
