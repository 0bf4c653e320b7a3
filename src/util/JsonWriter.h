#pragma once

#include "util/JsonValue.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The three written forms of JSON:
//  - Storage: stored files; two-space indent, CR LF, relaxed escaping (non-ASCII
//    and HTML-sensitive characters as they are, characters beyond the BMP as
//    surrogate-pair escapes).
//  - Config: the core configuration; two-space indent, CR LF, strict escaping
//    (everything outside printable ASCII and the HTML-sensitive characters as \u escapes).
//  - Compact: option texts inside share links; no white space, strict escaping.
enum class JsonStyle
{
    Storage,
    Config,
    Compact
};

// A streaming writer: typed serialisers write straight into the output buffer
// without building a document first. Output is UTF-8.
class JsonWriter
{
public:
    explicit JsonWriter(JsonStyle style);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);
    void key(QLatin1StringView name);
    void key(const char* name) { key(QLatin1StringView(name)); } // ASCII names written in code

    void nullValue();
    void value(bool b);
    void value(qint64 v);
    void value(int v) { value(qint64(v)); }
    void value(unsigned v) { value(qint64(v)); }
    void value(long v) { value(qint64(v)); }
    void value(quint64 v);
    void value(double v);
    void value(QStringView s);
    void value(const QString& s) { value(QStringView(s)); }
    void value(QLatin1StringView s);
    // Without this a string literal would silently pick the bool overload.
    void value(const char* s) { value(QString::fromUtf8(s)); }
    void value(const std::optional<QString>& s); // nullopt gives null
    void value(const JsonValue& v);
    void numberText(QByteArrayView text);

    // The text written so far (no trailing line break).
    const QByteArray& buffer() const;
    qsizetype writtenSize() const { return m_size; }
    // Makes room for about `bytes` more at once, for writers that can tell how
    // much is still to come (a long list, from its first elements): one buffer
    // of the whole size instead of doubling, which copies and faults the text
    // in again at every step.
    void expectMore(qsizetype bytes);
    // Hands out the text written since the last piece and goes on writing as
    // if into the same text: the pieces joined in order are the whole text.
    // For long texts made a little at a time, where one buffer growing to the
    // whole size would copy and fault it in again and again.
    QByteArray takePiece();
    QByteArray take();
    // take() as text, in the form writeString() gives.
    QString takeString();

    // Whole-document conveniences.
    static QByteArray write(const JsonValue& value, JsonStyle style);
    static QString writeString(const JsonValue& value, JsonStyle style);
    // The JSON string literal of a text (quotes included) in the given style's escaping.
    static QByteArray quote(QStringView text, JsonStyle style);

    // The big buffers of the last writes (a whole server list, a speed-test
    // configuration) are kept for the next ones, which then find their memory
    // already there instead of faulting it in page by page. A text handed out
    // stays the caller's: a kept buffer is written again only once nobody else
    // holds it. Release hands them back (the trim when the window hides);
    // KeptBytes tells how much is kept.
    static void ReleaseKeptBuffers();
    static qsizetype KeptBytes();

private:
    static QString widened(const QByteArray& bytes, JsonStyle style);
    void openContainer(char bracket);
    void closeContainer(char bracket);
    void newline();
    // The writers below put their text at p, in room the caller has made, and
    // return where it ends.
    char* putSeparator(char* p);
    char* putLineBreak(char* p) const;
    char* putAfterKey(char* p);
    char* putColon(char* p) const;
    void member(QStringView name, const JsonValue& v);
    char* putEscaped(char* p, QStringView s) const;
    // Room for a value of `extra` bytes and what goes before it.
    char* roomForValue(qsizetype extra);
    void writeEscaped(QStringView s);
    void writeEscaped(QLatin1StringView s);
    // Makes room for `extra` more bytes and returns where they start; finish()
    // trims the buffer back to what was actually written.
    char* grow(qsizetype extra);
    // Makes room for `extra` more bytes and returns where they start, without
    // counting them as written.
    char* room(qsizetype extra);
    void reserveBytes(qsizetype capacity);
    // Swaps the text so far into the kept buffer, when there is one nobody holds.
    bool adoptKeptBuffer(qsizetype capacity);
    void finish(const char* end);
    void append(const char* data, qsizetype len);
    void append(char c);

    // m_out is kept larger than what was written and written through a raw
    // pointer; m_size bytes are valid. buffer() and take() trim it.
    mutable QByteArray m_out;
    mutable char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    JsonStyle m_style;
    int m_depth = 0;
    // Per nesting level: does the container already hold an element?
    std::vector<char> m_hasItems;
    bool m_afterKey = false;
};
