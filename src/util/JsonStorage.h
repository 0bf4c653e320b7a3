#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

// Memory for the containers of a parsed document.
//
// Reading a big document makes tens of thousands of arrays and objects; one
// heap block each, freed one by one, cost more than the reading itself. The
// reader cuts their element arrays from shared blocks instead. A block is
// reference counted: every container whose elements live in it holds a
// reference, so containers keep value semantics (they can be moved out of the
// document and outlive it) and the block goes with the last of them.
class JsonArena
{
public:
    // Big blocks are this size, mapped on their own in huge pages where the
    // system allows it: a big document's containers then cost a handful of
    // page faults instead of thousands.
    static constexpr size_t HugeBlockBytes = 2 * 1024 * 1024;

    // A block with room for `bytes` bytes (HugeBlockBytes less the header when
    // `huge`); its one reference belongs to the caller.
    static JsonArena* create(size_t bytes, bool huge = false);

    void ref() { m_ref.fetch_add(1, std::memory_order_relaxed); }
    void deref()
    {
        if (m_ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }

    // `bytes` more bytes aligned for any element, or nullptr when the block is full.
    void* take(size_t bytes)
    {
        bytes = (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
        if (m_size - m_used < bytes)
            return nullptr;
        void* p = reinterpret_cast<char*>(this + 1) + m_used;
        m_used += bytes;
        return p;
    }

private:
    JsonArena(size_t bytes, bool mapped) : m_size(bytes), m_mapped(mapped) {}
    void destroy();

    std::atomic<int> m_ref{1};
    size_t m_size;
    size_t m_used = 0;
    bool m_mapped;
};

// The elements of a JSON array or object: a vector whose buffer is either its
// own heap block or a slice of a JsonArena it holds a reference to. Growing out
// of an arena slice moves the elements to a heap block of their own.
template <typename T>
class JsonStorage
{
public:
    JsonStorage() = default;
    ~JsonStorage() { release(); }

    JsonStorage(const JsonStorage& other)
    {
        reserve(other.m_size);
        for (quint32 i = 0; i < other.m_size; ++i)
            new (m_data + i) T(other.m_data[i]);
        m_size = other.m_size;
    }
    JsonStorage(JsonStorage&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_arena(std::exchange(other.m_arena, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {}
    JsonStorage& operator=(const JsonStorage& other)
    {
        if (this != &other) {
            JsonStorage copy(other);
            swap(copy);
        }
        return *this;
    }
    JsonStorage& operator=(JsonStorage&& other) noexcept
    {
        JsonStorage moved(std::move(other));
        swap(moved);
        return *this;
    }

    void swap(JsonStorage& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_arena, other.m_arena);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    // For the reader, on an empty storage: room for exactly n elements inside
    // the arena, or false when the arena has no room left.
    bool placeIn(JsonArena* arena, size_t n)
    {
        Q_ASSERT(!m_data);
        void* p = arena->take(n * sizeof(T));
        if (!p)
            return false;
        arena->ref();
        m_arena = arena;
        m_data = static_cast<T*>(p);
        m_capacity = quint32(n);
        return true;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }

    void reserve(size_t n)
    {
        if (n > m_capacity)
            reallocate(n);
    }

    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (m_size == m_capacity)
            reallocate(m_capacity ? size_t(m_capacity) * 2 : 4);
        T* p = new (m_data + m_size) T(std::forward<Args>(args)...);
        ++m_size;
        return *p;
    }

    void insert(size_t at, T value)
    {
        Q_ASSERT(at <= m_size);
        emplace_back(std::move(value));
        for (size_t i = m_size - 1; i > at; --i)
            std::swap(m_data[i], m_data[i - 1]);
    }

    void erase(size_t at)
    {
        Q_ASSERT(at < m_size);
        for (size_t i = at; i + 1 < m_size; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        m_data[--m_size].~T();
    }

    void clear()
    {
        for (quint32 i = 0; i < m_size; ++i)
            m_data[i].~T();
        m_size = 0;
    }

    bool operator==(const JsonStorage& other) const
    {
        if (m_size != other.m_size)
            return false;
        for (quint32 i = 0; i < m_size; ++i) {
            if (!(m_data[i] == other.m_data[i]))
                return false;
        }
        return true;
    }

private:
    void release()
    {
        clear();
        if (m_arena)
            m_arena->deref();
        else
            ::operator delete(m_data);
        m_data = nullptr;
        m_arena = nullptr;
        m_capacity = 0;
    }

    void reallocate(size_t n)
    {
        T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
        for (quint32 i = 0; i < m_size; ++i) {
            new (fresh + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        const quint32 size = m_size;
        m_size = 0;
        release();
        m_data = fresh;
        m_size = size;
        m_capacity = quint32(n);
    }

    T* m_data = nullptr;
    JsonArena* m_arena = nullptr; // null: m_data is a heap block of our own
    quint32 m_size = 0;
    quint32 m_capacity = 0;
};
