#include "util/JsonStorage.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace {

// A HugeBlockBytes region aligned to its size (a huge page needs that), or nullptr.
void* mapAligned()
{
    constexpr size_t size = JsonArena::HugeBlockBytes;
    void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + size - 1) & ~uintptr_t(size - 1);
    if (aligned > begin)
        munmap(raw, aligned - begin);
    if (aligned + size < begin + 2 * size)
        munmap(reinterpret_cast<void*>(aligned + size), begin + 2 * size - aligned - size);
    void* p = reinterpret_cast<void*>(aligned);
    // Only a hint: without huge pages the block is ordinary memory.
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

} // namespace

JsonArena* JsonArena::create(size_t bytes, bool huge)
{
    if (huge) {
        if (void* p = mapAligned())
            return new (p) JsonArena(HugeBlockBytes - sizeof(JsonArena), true);
    }
    void* raw = std::malloc(sizeof(JsonArena) + bytes);
    Q_CHECK_PTR(raw);
    return new (raw) JsonArena(bytes, false);
}

void JsonArena::destroy()
{
    const bool mapped = m_mapped;
    this->~JsonArena();
    if (mapped)
        munmap(this, HugeBlockBytes);
    else
        std::free(this);
}
