#include "util/JsonParser.h"

#include "util/JsonReader.h"

// The document is built by the pull reader (util/JsonReader.h). The reader is
// hand-written rather than driven by a general-purpose library's event
// interface because server lists of tens of thousands of entries are read on
// start-up: building the document from the raw bytes in one pass (plain ASCII
// strings converted wholesale, repeated keys shared) is several times faster
// than receiving each token as a std::string first. The fuzz target checks it
// against nlohmann::json's strict parser.

JsonParseResult JsonParser::parse(QByteArrayView utf8, const JsonParseOptions& options)
{
    JsonParseResult result;
    JsonReader reader(utf8, options);
    reader.next();
    std::optional<JsonValue> value = reader.readValue();
    if (value && reader.next() == JsonReader::Token::End)
        result.value = std::move(value);
    else
        result.error = reader.error();
    return result;
}

JsonParseResult JsonParser::parse(QStringView text, const JsonParseOptions& options)
{
    // A lone surrogate cannot be turned into UTF-8; the reader of the original
    // platform refuses such text rather than silently replacing it.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        JsonParseResult result;
        result.error = QStringLiteral("Invalid JSON at character %1: unpaired surrogate").arg(i);
        return result;
    }
    return parse(QByteArrayView(text.toUtf8()), options);
}
