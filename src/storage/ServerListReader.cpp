#include "storage/ServerListReader.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/BlockingIo.h"
#include "util/HugePages.h"
#include "util/PoolWork.h"
#include "util/TextRules.h"

#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

using ServerList = ServerListReader::ServerList;
using Traits = JsonValueTraits<ServerList>;
using ElementTraits = JsonValueTraits<std::shared_ptr<ServerEntry>>;
static_assert(Traits::DropsNullElements);

// A stretch of the list's elements read by one thread. Where a stretch begins is
// guessed from the bytes alone (see `guessElementAt`); the guess holds when the
// stretch before it, read from a place known to start an element, stops at
// exactly that byte.
struct Stretch
{
    enum class Ending
    {
        Failed,     // invalid text, an entry that does not convert, or a wrong guess
        BeforeNext, // at the element that begins at or after `End`, stored in `Stop`
        ListEnd,    // at the list's ']' with nothing but white space after it
    };

    qsizetype Begin = 0; // the first stretch: just past the '['; the others: an element's first byte
    qsizetype End = 0;   // where the next stretch is guessed to begin, or the text's size
    ServerList Servers;
    bool LacksIds = false;
    Ending How = Ending::Failed;
    qsizetype Stop = -1;
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonSpace(text[at]))
        ++at;
    return at;
}

// The first byte of the element that a ',' at or after `at` (white space
// around it) introduces, or -1 when no ',' comes next.
qsizetype elementAfterComma(QByteArrayView text, qsizetype at)
{
    at = skipSpace(text, at);
    if (at >= text.size() || text[at] != ',')
        return -1;
    return skipSpace(text, at + 1);
}

// An object at or after `from` that looks like an element of the list: a '{'
// with a ',' before it, white space aside. It may be inside a string or a
// deeper list all the same; the reading checks it. -1: none before `to`.
qsizetype guessElementAt(QByteArrayView text, qsizetype from, qsizetype to)
{
    const char* const base = text.data();
    while (from < to) {
        const void* hit = std::memchr(base + from, '{', size_t(to - from));
        if (!hit)
            return -1;
        const qsizetype brace = qsizetype(static_cast<const char*>(hit) - base);
        qsizetype before = brace - 1;
        while (before >= 0 && isJsonSpace(base[before]))
            --before;
        if (before >= 0 && base[before] == ',')
            return brace;
        from = brace + 1;
    }
    return -1;
}

// Reads an entry as the text source does, and tells whether the text gave it an
// id of its own. Only the entry's own members come through here: the readers of
// its members take the plain text source.
class IdWatchingSource : public JsonTextSource
{
public:
    using JsonTextSource::JsonTextSource;

    bool hadId() const { return m_hadId; }

    template <class Match, class Read>
    bool members(Match&& match, Read&& read)
    {
        m_hadId = false;
        bool atId = false;
        auto watchMatch = [&](const QString& key) {
            const auto row = match(key);
            atId = row && key == u"Id";
            return row;
        };
        // A repeated key's later value is the one kept, so the last "Id" decides.
        auto watchRead = [&](const auto& row) {
            if (atId)
                m_hadId = kind() == JsonKind::String && !TextRules::IsNullOrWhiteSpace(string());
            return read(row);
        };
        return JsonTextSource::members(watchMatch, watchRead);
    }

private:
    bool m_hadId = false;
};

void readStretch(QByteArrayView text, Stretch& stretch, QThread* owner)
{
    JsonReader reader(QByteArrayView(), AppJsonSerializerContext::ParseOptions());
    reader.resetInsideList(text.sliced(stretch.Begin), stretch.End - stretch.Begin);
    IdWatchingSource source(reader);
    ServerEntry::TextPool pool;
    for (bool first = true;; first = false) {
        if (!first) {
            const qsizetype next = elementAfterComma(text, stretch.Begin + reader.offset());
            if (next >= stretch.End) {
                stretch.Stop = next;
                stretch.How = Stretch::Ending::BeforeNext;
                return;
            }
        }
        switch (reader.next()) {
        case JsonReader::Token::EndArray:
            if (reader.next() == JsonReader::Token::End)
                stretch.How = Stretch::Ending::ListEnd;
            return;
        case JsonReader::Token::Error:
            return;
        case JsonReader::Token::Null:
            continue; // dropped, as the list's own reading does
        default:
            break;
        }
        std::shared_ptr<ServerEntry> entry;
        QString error;
        if (!ElementTraits::ReadFrom(source, entry, error))
            return;
        stretch.LacksIds = stretch.LacksIds || !source.hadId();
        entry->ShareTextsThrough(pool);
        BlockingIo::HandOver(entry, owner); // from the thread it was born on: this one
        stretch.Servers.append(std::move(entry));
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

// The whole text as a document first: the way every failure is told (where the
// text breaks before which entry fails to convert, as every stored file tells it).
JsonReadResult<ServerList> readAsDocument(QByteArrayView utf8, QThread* owner, bool* lacksIds)
{
    JsonReadResult<ServerList> result;
    JsonParseResult parsed = JsonParser::parse(utf8, AppJsonSerializerContext::ParseOptions());
    if (!parsed.ok()) {
        result.Error = parsed.error.isEmpty() ? QStringLiteral("invalid JSON") : parsed.error;
        return result;
    }
    const JsonArray* items = parsed.value->arrayPtr();
    if (lacksIds && items)
        *lacksIds = anyEntryLacksId(*items);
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

// The list read in stretches, or nothing when the text is not a list, fails
// anywhere, or a stretch began where no element does.
std::optional<ServerList> readInStretches(QByteArrayView utf8, QThread* owner, bool* lacksIds, qsizetype stretchBytes)
{
    const qsizetype open = skipSpace(utf8, 0);
    if (open >= utf8.size() || utf8[open] != '[')
        return std::nullopt;
    const auto stretchFrom = [&utf8](qsizetype begin) {
        Stretch s;
        s.Begin = begin;
        s.End = utf8.size();
        return s;
    };
    QList<Stretch> stretches{stretchFrom(open + 1)};
    for (qsizetype from = open + 1 + stretchBytes; from < utf8.size() - stretchBytes / 2; from += stretchBytes) {
        const qsizetype at = guessElementAt(utf8, std::max(from, stretches.last().Begin + 1), utf8.size());
        if (at < 0)
            break;
        stretches.last().End = at;
        stretches.append(stretchFrom(at));
        from = std::max(from, at);
    }
    if (stretches.size() == 1) {
        readStretch(utf8, stretches.first(), owner);
    } else {
        // The calling thread takes part in the work, so this cannot starve the pool.
        PoolWork::Map(stretches, [utf8, owner](Stretch& stretch) {
            // A record takes about as much memory as its text; which thread
            // reads how much is not known ahead, and room never written costs
            // nothing.
            HugePages::ReserveThreadHeap(size_t(utf8.size()));
            readStretch(utf8, stretch, owner);
        });
    }

    // The first stretch begins where the list does; each stretch that stops
    // exactly where the next begins makes the next one's beginning true.
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        const bool last = i + 1 == stretches.size();
        const bool holds
            = last ? s.How == Stretch::Ending::ListEnd : s.How == Stretch::Ending::BeforeNext && s.Stop == stretches[i + 1].Begin;
        if (!holds)
            return std::nullopt;
    }
    ServerList servers;
    qsizetype count = 0;
    for (const Stretch& s : std::as_const(stretches))
        count += s.Servers.size();
    servers.reserve(count);
    for (Stretch& s : stretches) {
        servers.append(std::move(s.Servers));
        if (lacksIds && s.LacksIds)
            *lacksIds = true;
    }
    return servers;
}

} // namespace

JsonReadResult<ServerList> ServerListReader::Read(QByteArrayView utf8, QThread* owner, bool* lacksIds, qsizetype stretchBytes)
{
    if (lacksIds)
        *lacksIds = false;
    if (std::optional<ServerList> servers = readInStretches(utf8, owner, lacksIds, std::max<qsizetype>(stretchBytes, 1))) {
        JsonReadResult<ServerList> result;
        result.Value = std::move(*servers);
        return result;
    }
    return readAsDocument(utf8, owner, lacksIds);
}
