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

// One row of a record's member table: the JSON key, how the member is read (null:
// never read) and how it is written (null: never written). The tables are fixed at
// build time; a record type T provides its table by specialising JsonRecordTable<T>:
//
//   template <> struct JsonRecordTable<MyRecord> {
//       static std::span<const JsonMember<MyRecord>> Members();
//       // optional: static std::shared_ptr<MyRecord> CreateShared();
//   };
//
// Rows are usually made with Field (a public data member) or Property (a getter and
// a setter); the value conversions come from JsonValueTraits.
template <class T>
struct JsonMember
{
    using ReadFn = bool (*)(T& record, const JsonValue& value, QString& error);
    using WriteFn = void (*)(const T& record, JsonWriter& writer, QLatin1StringView key);

    QLatin1StringView Key;
    ReadFn Read = nullptr;
    WriteFn Write = nullptr;

    // A public data member, read and written.
    template <auto Member>
    static constexpr JsonMember Field(QLatin1StringView key)
    {
        return {key, &ReadField<Member>, &WriteField<Member>};
    }

    // A getter and a setter; the setter sees the value already converted.
    template <auto Getter, auto Setter>
    static constexpr JsonMember Property(QLatin1StringView key)
    {
        return {key, &ReadProperty<Getter, Setter>, &WriteProperty<Getter>};
    }

    // A key that is read through a setter and never written (an older stored form).
    template <class V, auto Setter>
    static constexpr JsonMember ReadOnly(QLatin1StringView key)
    {
        return {key, &ReadSetter<V, Setter>, nullptr};
    }

private:
    template <auto Member>
    static bool ReadField(T& record, const JsonValue& value, QString& error)
    {
        return JsonValueTraits<std::remove_cvref_t<decltype(record.*Member)>>::Read(value, record.*Member,
                                                                                   error);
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
    template <auto Getter, auto Setter>
    static bool ReadProperty(T& record, const JsonValue& value, QString& error)
    {
        using V = std::remove_cvref_t<decltype((std::declval<const T&>().*Getter)())>;
        return ReadSetter<V, Setter>(record, value, error);
    }
    template <class V, auto Setter>
    static bool ReadSetter(T& record, const JsonValue& value, QString& error)
    {
        V v{};
        if (!JsonValueTraits<V>::Read(value, v, error))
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
