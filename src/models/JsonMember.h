#pragma once

#include "util/JsonValue.h"
#include "util/JsonWriter.h"

#include <QLatin1StringView>
#include <QString>

#include <span>
#include <type_traits>
#include <utility>

template <class V>
struct JsonValueTraits;
class JsonTextSource;
class JsonDocumentSource;

// One row of a record's member table: the JSON key, how the member is read (null:
// never read) and how it is written (null: never written). The tables are fixed at
// build time; a record type T provides its table by specialising JsonRecordTable<T>:
//
//   template <> struct JsonRecordTable<MyRecord> {
//       static std::span<const JsonMember<MyRecord>> Members();
//       // optional: static std::shared_ptr<MyRecord> CreateForReading();
//       //           static void FinishReading(MyRecord&);
//   };
//
// Rows are usually made with Field (a public data member) or Property (a getter and
// a setter); the value conversions come from JsonValueTraits.
template <class T>
struct JsonMember
{
    template <class S>
    using ReadFn = bool (*)(T& record, S& source, QString& error);
    using WriteFn = void (*)(const T& record, JsonWriter& writer, QLatin1StringView key);

    QLatin1StringView Key;
    // One conversion, instantiated for reading from text and from a parsed document.
    ReadFn<JsonTextSource> ReadText = nullptr;
    ReadFn<JsonDocumentSource> ReadDocument = nullptr;
    WriteFn Write = nullptr;

    bool Reads() const { return ReadText != nullptr; }
    bool Read(T& record, JsonTextSource& source, QString& error) const { return ReadText(record, source, error); }
    bool Read(T& record, JsonDocumentSource& source, QString& error) const { return ReadDocument(record, source, error); }

    // A public data member, read and written.
    template <auto Member>
    static constexpr JsonMember Field(QLatin1StringView key)
    {
        return {key, &ReadField<Member, JsonTextSource>, &ReadField<Member, JsonDocumentSource>, &WriteField<Member>};
    }

    // A getter and a setter; the setter sees the value already converted.
    template <auto Getter, auto Setter>
    static constexpr JsonMember Property(QLatin1StringView key)
    {
        return {key, &ReadProperty<Getter, Setter, JsonTextSource>, &ReadProperty<Getter, Setter, JsonDocumentSource>,
                &WriteProperty<Getter>};
    }

    // A key that is read through a setter and never written (an older stored form).
    template <class V, auto Setter>
    static constexpr JsonMember ReadOnly(QLatin1StringView key)
    {
        return {key, &ReadSetter<V, Setter, JsonTextSource>, &ReadSetter<V, Setter, JsonDocumentSource>, nullptr};
    }

private:
    template <auto Member, class S>
    static bool ReadField(T& record, S& source, QString& error)
    {
        return JsonValueTraits<std::remove_cvref_t<decltype(record.*Member)>>::ReadFrom(source, record.*Member, error);
    }
    template <auto Member>
    static void WriteField(const T& record, JsonWriter& writer, QLatin1StringView key)
    {
        using V = std::remove_cvref_t<decltype(record.*Member)>;
        const V& v = record.*Member;
        if (JsonValueTraits<V>::IsNull(v))
            return;
        writer.key(key);
        JsonValueTraits<V>::Write(writer, v);
    }
    template <auto Getter, auto Setter, class S>
    static bool ReadProperty(T& record, S& source, QString& error)
    {
        using V = std::remove_cvref_t<decltype((std::declval<const T&>().*Getter)())>;
        return ReadSetter<V, Setter, S>(record, source, error);
    }
    template <class V, auto Setter, class S>
    static bool ReadSetter(T& record, S& source, QString& error)
    {
        V v{};
        if (!JsonValueTraits<V>::ReadFrom(source, v, error))
            return false;
        (record.*Setter)(std::move(v));
        return true;
    }
    template <auto Getter>
    static void WriteProperty(const T& record, JsonWriter& writer, QLatin1StringView key)
    {
        using V = std::remove_cvref_t<decltype((record.*Getter)())>;
        decltype(auto) v = (record.*Getter)();
        if (JsonValueTraits<V>::IsNull(v))
            return;
        writer.key(key);
        JsonValueTraits<V>::Write(writer, v);
    }
};
