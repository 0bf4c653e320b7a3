#include "util/JsonStorage.h"

#include "util/HugePages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Big blocks are HugeBlockBytes aligned to their size (a huge page needs
// that), cut from a heap block of twice the size rather than mapped on their
// own: where the heap keeps freed memory, the next document reuses it instead
// of having the system clear fresh pages again, and blocks of one size do not
// fragment the heap as aligned allocations do. The unused rest is never
// touched, so it costs address space only. The heap block's address is kept
// just before the arena.
JsonArena* JsonArena::create(size_t bytes, bool huge)
{
    if (huge) {
        constexpr size_t size = HugeBlockBytes;
        constexpr size_t lead = sizeof(void*);
        if (void* raw = std::malloc(2 * size + lead)) {
            const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + lead + size - 1) & ~uintptr_t(size - 1);
            void* p = reinterpret_cast<void*>(aligned);
            std::memcpy(static_cast<char*>(p) - lead, &raw, lead);
            HugePages::Advise(p, size);
            return new (p) JsonArena(size - sizeof(JsonArena), true);
        }
    }
    void* raw = std::malloc(sizeof(JsonArena) + bytes);
    Q_CHECK_PTR(raw);
    return new (raw) JsonArena(bytes, false);
}

void JsonArena::destroy()
{
    void* block = this;
    if (m_mapped)
        std::memcpy(&block, reinterpret_cast<char*>(this) - sizeof(void*), sizeof(void*));
    this->~JsonArena();
    std::free(block);
}
