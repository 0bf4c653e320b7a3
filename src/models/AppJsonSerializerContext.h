#pragma once

#include "models/AppSettings.h"
#include "models/CustomRoutingRule.h"
#include "models/JsonReadResult.h"
#include "models/JsonValueTraits.h"
#include "models/JsonWriteOptions.h"
#include "models/ServerEntry.h"
#include "models/SubscriptionEntry.h"
#include "util/JsonParser.h"
#include "util/JsonReader.h"
#include "util/JsonValue.h"
#include "util/JsonWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <memory>

// Member tables of the stored records (rows in declaration order = key order).
template <>
struct JsonRecordTable<AppSettings>
{
    static std::span<const JsonMember<AppSettings>> Members();
};
template <>
struct JsonRecordTable<CustomRoutingRule>
{
    static std::span<const JsonMember<CustomRoutingRule>> Members();
};
template <>
struct JsonRecordTable<SubscriptionEntry>
{
    static std::span<const JsonMember<SubscriptionEntry>> Members();
};
template <>
struct JsonRecordTable<ServerEntry>
{
    static std::span<const JsonMember<ServerEntry>> Members();
    // Entries read from a file almost always bring their Id: drawing a fresh one for
    // each first would cost more than the rest of the read, so the Id is drawn at
    // the end, and only when the text gave none.
    static std::shared_ptr<ServerEntry> CreateForReading();
    static void FinishReading(ServerEntry& entry);
};

// The JSON mapping of every stored type. Types are mapped by JsonValueTraits and
// the member tables above (other layers add their own records by specialising
// JsonRecordTable); nothing is discovered at run time.
//
// Reading (one rule set for every read): strict JSON (no comments, no trailing
// commas), nesting at most 64, keys matched exactly and case-sensitively, unknown keys
// skipped with their value, each value handed to its member as it is met (so a key
// that occurs twice ends with its later value), a record starts from its
// constructor's values. Any syntax error or value of the wrong kind fails the whole
// read; a top-level null gives no object. Text is read straight into the records
// (no document is built); a document that is already parsed reads through the same
// conversions, except that its parser has already merged repeated keys.
//
// Writing: two-space indent, CR LF, members whose value is null left out, keys in
// table order. StorageWriteOptions() escapes text relaxedly (non-ASCII and
// HTML-sensitive characters as they are); it is used for every file written.
// DefaultOptions() escapes strictly and serves in-memory round trips only.
//
// The common types:
//   AppSettings                              settings.json
//   QList<std::shared_ptr<ServerEntry>>      servers.json
//   QList<NullableString>                    a list of text (recent-connections.json)
//   CustomRoutingRule, SubscriptionEntry     parts of settings.json
//   JsonObject                               a free document in the storage layout
class AppJsonSerializerContext
{
public:
    static const JsonWriteOptions& DefaultOptions();
    static const JsonWriteOptions& StorageWriteOptions();

    // The parse options of every read.
    static JsonParseOptions ParseOptions() { return JsonParseOptions{64, false}; }

    // Reads the value straight from the text, without building a document first.
    template <class T>
    static JsonReadResult<T> Read(QByteArrayView utf8)
    {
        JsonReadResult<T> result;
        JsonReader reader(utf8, ParseOptions());
        reader.next();
        JsonTextSource source(reader);
        if (source.kind() == JsonKind::Null) {
            if (reader.next() != JsonReader::Token::End)
                result.Error = SyntaxError(reader);
            return result;
        }
        T object{};
        QString error;
        const bool converted = JsonValueTraits<T>::ReadFrom(source, object, error);
        // The whole text must be valid JSON even when the value is read: the reader
        // checks what follows the value's last token.
        if (!converted || reader.next() != JsonReader::Token::End) {
            result.Error = reader.failed() || converted ? SyntaxError(reader) : ConversionError(error);
            return result;
        }
        result.Value = std::move(object);
        return result;
    }

    // The same mapping from a document that is already parsed.
    template <class T>
    static JsonReadResult<T> Read(const JsonValue& value)
    {
        JsonReadResult<T> result;
        if (value.isNull())
            return result;
        T object{};
        QString error;
        JsonDocumentSource source(value);
        if (!JsonValueTraits<T>::ReadFrom(source, object, error)) {
            result.Error = ConversionError(error);
            return result;
        }
        result.Value = std::move(object);
        return result;
    }

    // Writes straight into the writer (its style decides the escaping).
    template <class T>
    static void Write(JsonWriter& writer, const T& value)
    {
        if (JsonValueTraits<T>::IsNull(value))
            writer.nullValue();
        else
            JsonValueTraits<T>::Write(writer, value);
    }

    // The UTF-8 text of a value, without a line break after the last bracket.
    template <class T>
    static QByteArray Write(const T& value, const JsonWriteOptions& options = StorageWriteOptions())
    {
        JsonWriter writer(options.Style);
        Write(writer, value);
        return writer.take();
    }

    // Convenience forms for the stored files.
    static JsonReadResult<AppSettings> ReadAppSettings(QByteArrayView utf8) { return Read<AppSettings>(utf8); }
    static JsonReadResult<QList<std::shared_ptr<ServerEntry>>> ReadServerList(QByteArrayView utf8)
    {
        return Read<QList<std::shared_ptr<ServerEntry>>>(utf8);
    }
    static JsonReadResult<QList<NullableString>> ReadStringList(QByteArrayView utf8) { return Read<QList<NullableString>>(utf8); }

private:
    static QString SyntaxError(const JsonReader& reader);
    static QString ConversionError(const QString& error);
};
