#include "storage/ServerListReader.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/BlockingIo.h"
#include "util/TextRules.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

using ServerList = ServerListReader::ServerList;
using Traits = JsonValueTraits<ServerList>;
using ElementTraits = JsonValueTraits<std::shared_ptr<ServerEntry>>;

// Below this many entries one thread is quicker than the hand-over.
constexpr qsizetype kParallelThreshold = 2000;
constexpr qsizetype kChunk = 1000;

struct Chunk
{
    qsizetype Begin = 0;
    qsizetype End = 0;
    ServerList Servers;
    QString Error; // empty on success
};

void readChunk(const JsonArray& items, Chunk& chunk, QThread* owner)
{
    chunk.Servers.reserve(chunk.End - chunk.Begin);
    ServerEntry::TextPool pool;
    for (qsizetype i = chunk.Begin; i < chunk.End; ++i) {
        const JsonValue& item = items.at(i);
        if (Traits::DropsNullElements && item.isNull())
            continue;
        std::shared_ptr<ServerEntry> entry;
        QString error;
        if (!ElementTraits::Read(item, entry, error)) {
            // The path the one-thread read gives: "$" and the list step before the entry's.
            chunk.Error = JsonValueErrors::Nest(QStringLiteral("$"), JsonValueErrors::Nest(QStringLiteral("[%1]").arg(i), error));
            return;
        }
        entry->ShareTextsThrough(pool);
        BlockingIo::HandOver(entry, owner); // from the thread it was born on: this one
        chunk.Servers.append(std::move(entry));
    }
}

// Whether an entry of the list will get an id that the file does not hold.
bool anyEntryLacksId(const JsonArray& items)
{
    for (const JsonValue& item : items) {
        const JsonObject* object = item.objectPtr();
        if (!object)
            continue; // null entries are dropped; anything else fails the read
        const JsonValue* id = object->find(u"Id");
        const QString* text = id ? id->stringPtr() : nullptr;
        if (!text || TextRules::IsNullOrWhiteSpace(*text))
            return true;
    }
    return false;
}

} // namespace

JsonReadResult<ServerList> ServerListReader::Read(QByteArrayView utf8, QThread* owner, bool* lacksIds)
{
    if (lacksIds)
        *lacksIds = false;
    JsonReadResult<ServerList> result;
    JsonParseResult parsed = JsonParser::parse(utf8, AppJsonSerializerContext::ParseOptions());
    if (!parsed.ok()) {
        result.Error = parsed.error.isEmpty() ? QStringLiteral("invalid JSON") : parsed.error;
        return result;
    }
    const JsonArray* items = parsed.value->arrayPtr();
    if (lacksIds && items)
        *lacksIds = anyEntryLacksId(*items);
    if (!items || items->size() < kParallelThreshold) {
        result = AppJsonSerializerContext::Read<ServerList>(*parsed.value);
        if (result.Value) {
            ServerEntry::TextPool pool;
            for (const std::shared_ptr<ServerEntry>& entry : std::as_const(*result.Value)) {
                if (entry)
                    entry->ShareTextsThrough(pool);
            }
            BlockingIo::HandOver(*result.Value, owner);
        }
        return result;
    }

    QList<Chunk> chunks;
    for (qsizetype begin = 0; begin < items->size(); begin += kChunk)
        chunks.append(Chunk{begin, std::min(items->size(), begin + kChunk), {}, {}});
    // The calling thread takes part in the work, so this cannot starve the pool.
    QtConcurrent::blockingMap(chunks, [items, owner](Chunk& chunk) { readChunk(*items, chunk, owner); });

    ServerList servers;
    servers.reserve(items->size());
    for (Chunk& chunk : chunks) {
        if (!chunk.Error.isEmpty()) {
            result.Error = chunk.Error; // the first failing entry in document order
            return result;
        }
        servers.append(std::move(chunk.Servers));
    }
    result.Value = std::move(servers);

    // Freeing the document of a large file takes a while; nobody waits for it.
    auto document = std::make_shared<JsonValue>(std::move(*parsed.value));
    auto release = [document = std::move(document)]() mutable { document.reset(); };
    (void)QtConcurrent::run(std::move(release));
    return result;
}
