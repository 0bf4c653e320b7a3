#include "util/HugePages.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <sys/mman.h>

namespace {

// glibc serves a block from the thread's own heap only below its threshold
// for blocks mapped on their own, and that threshold follows the largest
// block freed so far, up to 32 MiB. A freed block of this size lifts it above
// any reservation made here (reading a big file into one buffer does the same
// once the buffer goes).
constexpr size_t ThresholdLift = 24 * 1024 * 1024;
constexpr size_t MostReserved = 16 * 1024 * 1024;

} // namespace

HugePages::Span HugePages::Within(const void* data, size_t bytes)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    Span span;
    span.Begin = (at + Size - 1) & ~(Size - 1);
    span.End = (at + bytes) & ~(Size - 1);
    if (span.End < span.Begin)
        span.End = span.Begin;
    return span;
}

HugePages::Span HugePages::Advise(void* data, size_t bytes)
{
    const Span span = Within(data, bytes);
    if (!span.IsEmpty())
        ::madvise(reinterpret_cast<void*>(span.Begin), span.End - span.Begin, MADV_HUGEPAGE);
    return span;
}

void HugePages::ReserveThreadHeap(size_t bytes)
{
#if !defined(__SANITIZE_ADDRESS__)
    thread_local bool reserved = false;
    if (reserved)
        return;
    reserved = true;
    static std::once_flag lifted;
    std::call_once(lifted, [] {
        // Volatile: a block freed unused may otherwise be optimised away.
        void* volatile lift = std::malloc(ThresholdLift);
        std::free(lift);
    });
    // The block is only advised, never written, so its pages stay unfaulted
    // when it goes back to the heap; the heap keeps the room, and the blocks
    // cut from it next get huge pages as they are first written.
    const size_t size = std::min(bytes, MostReserved);
    if (void* block = std::malloc(size)) {
        Advise(block, size);
        std::free(block);
    }
#else
    (void)bytes; // the sanitizer's allocator has heaps of its own
#endif
}
