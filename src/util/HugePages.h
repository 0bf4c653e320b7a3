#pragma once

#include <cstddef>
#include <cstdint>

// Hints for the few places that fill megabytes of memory at once. The first
// write to a page costs a fault of its own (tens of microseconds on some
// virtual machines); a huge page costs one fault for 2 MiB. Only hints: where
// the system has no huge pages, nothing but the speed changes.
class HugePages
{
public:
    static constexpr uintptr_t Size = 2 * 1024 * 1024;

    // The whole huge pages inside [Begin, End), aligned to Size; empty when
    // none fits.
    struct Span
    {
        uintptr_t Begin = 0;
        uintptr_t End = 0;
        bool IsEmpty() const { return End <= Begin; }
    };

    static Span Within(const void* data, size_t bytes);
    // Asks for huge pages for the whole huge pages of [data, data + bytes) and
    // tells which those are.
    static Span Advise(void* data, size_t bytes);

    // Grows the calling thread's heap by about `bytes` at once, in huge pages,
    // for the many small blocks it is about to allocate (the records of a long
    // list): the heap would otherwise grow a page at a time, and every page
    // would cost a fault as it is first written. The first time per thread;
    // later calls on the thread do nothing.
    static void ReserveThreadHeap(size_t bytes);
};
