#pragma once

#include "util/JsonParser.h"
#include "util/JsonValue.h"
#include "util/SharedTextBlock.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A pull reader over UTF-8 JSON text, with the strictness of JsonParser (which
// is built on it): RFC 8259 only, nesting limited to maxDepth, optional
// rejection of repeated keys, invalid UTF-8 fails. Readers that map a document
// straight into records use it to skip building the document first.
//
//     JsonReader r(bytes);
//     r.next();                               // BeginObject
//     while (r.next() == JsonReader::Token::Key) {
//         if (r.string() == u"Port") { r.next(); ... r.numberText() ... }
//         else r.skipValue();
//     }                                       // EndObject, then next() gives End
//
// After an Error token every further next() gives Error again and error()
// holds the description with its byte position.
class JsonReader
{
public:
    enum class Token
    {
        None, // before the first next()
        BeginObject,
        EndObject,
        BeginArray,
        EndArray,
        Key,
        String,
        Number,
        True,
        False,
        Null,
        End, // the one top-level value and nothing but white space after it
        Error,
    };

    explicit JsonReader(QByteArrayView utf8, const JsonParseOptions& options = {});
    ~JsonReader();
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // Starts over on another text and reads it exactly as a new reader would,
    // keeping what the earlier texts made that the next can use again (the
    // container stack, the key cache, the room left in the string block). For
    // readers of many small texts one after another.
    void reset(QByteArrayView utf8);
    // Starts over as reset() does, on text that continues a list whose '['
    // came before it: `utf8` starts at one of its elements (white space
    // allowed) or at its ']'. next() then gives the elements' tokens at depth
    // 1, the list's EndArray and End. `expectedBytes` is about how much of the
    // text will be read, which sizes the reader's blocks. For readers that
    // share a long list's elements between threads.
    void resetInsideList(QByteArrayView utf8, qsizetype expectedBytes);
    // The bytes read so far: the offset just past the current token.
    qsizetype offset() const { return qsizetype(m_p - m_begin); }

    Token next();
    Token token() const { return m_token; }
    bool failed() const { return m_token == Token::Error; }
    const QString& error() const { return m_error; }

    // The decoded text of a Key or String token.
    const QString& string() const { return m_string; }
    QString takeString() { return std::move(m_string); }
    // The original text of a Number token.
    QByteArrayView numberText() const { return m_number; }
    // Nesting depth after the current token (1 inside the top-level container).
    int depth() const { return m_depth; }
    // For a Key token: the index among the object's earlier keys that this
    // key repeats (the later value wins), or -1 for a new key.
    qsizetype repeatedKeyIndex() const { return m_repeatIndex; }

    // On a Key: skips the key's value. On a BeginObject/BeginArray: skips to
    // its end. On a scalar: nothing. Returns false when the text is invalid.
    bool skipValue();
    // The value that starts at the current token (on a Key: the key's value)
    // as a document; nothing when the text is invalid.
    std::optional<JsonValue> readValue();

private:
    struct Frame
    {
        bool isObject = false;
        bool justOpened = true;
        // The keys seen so far, for the repeated-key check: a plain ASCII key
        // as its bytes in the text (no copy of the string, which the caller
        // takes), any other as its decoded text in `decodedKeys`.
        struct SeenKey
        {
            const char* raw;
            qsizetype size; // of the raw bytes, or -1 - the index in decodedKeys
            size_t hash;
        };
        std::vector<SeenKey> keys;
        std::vector<QString> decodedKeys;
        // The keys of an object read before at this depth (the previous element
        // of a list, mostly), in order, each as its bytes in the text and its
        // text: siblings mostly share their keys in the same order, and a key
        // checked against the one expected at its place spares the key cache
        // and the repeated-key check. They are the keys of one object, so they
        // differ from each other; a key without bytes to compare (decoded, or
        // read before the key cache) has size -1 and never matches.
        struct ExpectedKey
        {
            const char* raw;
            qsizetype size;
            size_t hash;
            QString text;
            // The plain string the key last had as its value, likewise: a
            // list's elements repeat many of their values (protocols,
            // security settings, group ids), and a repeated one shares the
            // text instead of making another copy.
            const char* valueRaw = nullptr;
            qsizetype valueSize = -1;
            QString value;
        };
        std::vector<ExpectedKey> expected;
        // Whether every key of this object so far was the expected one: then
        // the next expected key is none of them either, and `keys` is left
        // empty until a key is not the expected one.
        bool following = true;
        size_t followed = 0;
        // A 256-bit filter of the key hashes seen: most keys are new, and the
        // filter spares them the scan over the keys before them.
        uint64_t seen[4] = {};
    };
    class KeyCache;

    // Strings are cut from shared blocks of UTF-16 text rather than allocated
    // one by one (see JsonReader.cpp).
    // Room for n units and a terminator; the text is then written there and
    // handed to cutString with its actual length.
    char16_t* reserveUnits(qsizetype n);
    QString cutString(char16_t* begin, qsizetype n);
    QString latin1String(const char* p, qsizetype n);
    // Gives an empty container room for exactly n elements, in the current arena when they fit.
    template <typename T>
    void placeElements(JsonStorage<T>& storage, size_t n);

    Token fail(const QString& what, const char* at);
    bool failBool(const QString& what, const char* at)
    {
        fail(what, at);
        return false;
    }
    Token unexpected();
    void skipWhitespace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    Token valueToken();
    Token keyToken();
    Token afterKey();
    Token expectedString(size_t slot);
    // A copy of, and the end of a copy of, a string this reader holds: for one
    // cut from the block being filled, one of the references taken ahead
    // changes hands instead of an atomic update.
    QString shareString(const QString& s);
    void dropString(QString& s);
    // The next container's frame, its vectors kept from earlier use.
    Frame& pushFrame(bool isObject);
    Token open(bool isObject);
    Token close();
    bool readString(QString& out);
    bool readStringSlow(const char* start, QString& out);

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    // How much text the blocks are sized for.
    qsizetype m_extent = 0;
    JsonParseOptions m_options;
    Token m_token = Token::None;
    bool m_needValue = true;
    QString m_string;
    QByteArrayView m_number;
    qsizetype m_repeatIndex = -1;
    // After a Key: the key's place among the object's expected keys, or -1.
    qsizetype m_valueSlot = -1;
    // Frames stay allocated when a container closes so that their vectors
    // keep their capacity; the first m_depth are the open containers.
    std::vector<Frame> m_stack;
    int m_depth = 0;
    std::unique_ptr<KeyCache> m_keys;
    SharedTextBlock m_block;
    JsonArena* m_arena = nullptr;
    int m_plainKeys = 0;
    QString m_error;
};
