// Parses arbitrary bytes; whatever parses must write in all three forms and
// read back to the same document. nlohmann::json's strict parser serves as a
// second opinion on what is valid JSON and on what the text means.
#include "util/JsonParser.h"
#include "util/JsonReader.h"
#include "util/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

// The reference parser has no depth limit, refuses numbers beyond the double
// range (we keep them as text) and takes a NUL byte for the end of the input;
// inputs touching any of these are checked only by our own round trip.
bool comparable(const uint8_t* data, size_t size)
{
    int depth = 0;
    int maxDepth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = char(data[i]);
        if (c == 0)
            return false;
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            maxDepth = std::max(maxDepth, ++depth);
        else if (c == ']' || c == '}')
            --depth;
        else if ((c == 'e' || c == 'E') && i > 0 && data[i - 1] >= '0' && data[i - 1] <= '9')
            return false;
    }
    return maxDepth < 60;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const JsonParseResult r = JsonParser::parse(input);

    if (comparable(data, size)) {
        const bool reference = nlohmann::json::accept(input.begin(), input.end());
        if (reference != r.ok())
            std::abort();
    }
    // Skipping the value with the pull reader accepts exactly what parsing accepts.
    JsonReader reader(input);
    reader.next();
    const bool skipped = reader.skipValue() && reader.next() == JsonReader::Token::End;
    if (skipped != r.ok())
        std::abort();
    if (!r.ok())
        return 0;

    for (JsonStyle style : {JsonStyle::Storage, JsonStyle::Config, JsonStyle::Compact}) {
        const QByteArray text = JsonWriter::write(*r.value, style);
        const JsonParseResult again = JsonParser::parse(QByteArrayView(text));
        if (!again.ok() || !(*again.value == *r.value))
            std::abort();
        if (style == JsonStyle::Compact && comparable(data, size)) {
            const auto expected = nlohmann::json::parse(input.begin(), input.end());
            const auto written = nlohmann::json::parse(text.begin(), text.end());
            if (expected != written)
                std::abort();
        }
    }
    // The document's parts share blocks of memory; a part moved out of it, and
    // a copy changed after the document is gone, stay whole.
    {
        JsonValue copy = *r.value;
        JsonValue taken;
        {
            JsonParseResult owned = JsonParser::parse(input);
            if (JsonArray* a = owned.value->arrayPtr(); a && !a->isEmpty())
                taken = std::move((*a)[a->size() - 1]);
            else if (JsonObject* o = owned.value->objectPtr(); o && !o->isEmpty())
                taken = std::move(o->valueAt(o->size() - 1));
        }
        if (JsonArray* a = copy.arrayPtr()) {
            a->append(taken);
            a->insert(0, JsonValue(QStringLiteral("first")));
            a->removeAt(a->size() - 1);
            a->removeAt(0);
        } else if (JsonObject* o = copy.objectPtr(); o && !o->contains(u"\u0001added")) {
            o->set(QStringLiteral("\u0001added"), taken);
            o->remove(u"\u0001added");
        }
        if (!(copy == *r.value))
            std::abort();
        (void)JsonWriter::write(taken, JsonStyle::Storage);
    }
    // The text entry point agrees with the byte entry point.
    const QString asText = QString::fromUtf8(input);
    if (asText.toUtf8() == input) {
        const JsonParseResult viaText = JsonParser::parse(QStringView(asText));
        if (viaText.ok() != r.ok() || !(*viaText.value == *r.value))
            std::abort();
    }
    return 0;
}
