#pragma once

#include "links/YamlNode.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>

struct YamlLoadLimits
{
    // Collections nested deeper than this fail the load. Aliases count with the
    // depth of the node they stand for, so no walk of the tree goes deeper.
    int maxDepth = 64;
    // Total number of nodes that all aliases stand for, counted as if every alias
    // were replaced by a copy of its node. Aliases are never copied, but a walk
    // over the tree visits them as often; this bounds such a walk (a "billion
    // laughs" text fails instead).
    uint64_t maxAliasExpansion = 1'000'000;
};

// A YAML text loaded as a stream of documents with libyaml.
//
// Rules of this reader (the Clash reader and every other caller rely on them):
// - Comments are skipped; simple keys may be up to 1024 characters (YAML's own limit).
// - Scalars keep their text and style exactly; a plain empty scalar and the plain
//   words ~, null, Null and NULL are YAML nulls (YamlNode::Value() gives null),
//   quoted texts never are.
// - A mapping may not hold two scalar keys with the same text (YAML requires
//   unique keys); such a text is invalid.
// - An alias stands for the node of the latest earlier anchor of that name in the
//   same document; an unknown anchor, or an alias to a collection that is still
//   open (a cycle), is invalid. Merge keys ("<<") are ordinary keys here.
// - Invalid YAML, invalid UTF-8 and control characters (NUL included) make Load
//   throw YamlError, and so do the limits above.
class YamlDocument
{
public:
    YamlDocument() = default;

    static YamlDocument Load(const QString& text, const YamlLoadLimits& limits = {});
    static YamlDocument Load(QByteArrayView utf8, const YamlLoadLimits& limits = {});

    qsizetype DocumentCount() const;
    // Root node of a document, no node when the index is out of range.
    YamlNode Root(qsizetype document = 0) const;

private:
    explicit YamlDocument(std::shared_ptr<const YamlStreamData> stream) : m_stream(std::move(stream)) {}

    std::shared_ptr<const YamlStreamData> m_stream;
};
