// The checked allocator: zero-filled blocks registered by address in a hash table, so that a
// block that was not handed out can be neither freed nor checked.
#include "runtime/memory.h"

#include "platform/platform.h"
#include "runtime/fatal.h"
#include "runtime/thread_storage.h"

#include <cstdlib>
#include <cstring>

namespace {

struct BlockEntry {
    void* address;
    uint32_t size;
    BlockEntry* next;
};

// Each thread registers its own blocks, as each has its own engine (runtime/thread_storage.h).
PER_THREAD BlockEntry* BlockRegistry[REGISTRY_BUCKETS];
RawCalloc rawCalloc = calloc;
RawFree rawFree = free;

const char MEMORY_CAPTION[] = "Korvane Memory Error";

[[noreturn]] void MemoryFatal(const char* functionName, const char* message) {
    // Longest report: 29 + 56 + 19 + 112 characters.
    char text[256];
    size_t length = 0;
    auto append = [&](const char* part) {
        if (!part) return;
        size_t n = strlen(part);
        if (n > sizeof text - 1 - length) n = sizeof text - 1 - length;
        memcpy(text + length, part, n);
        length += n;
    };
    append("Fatal internal memory error: ");
    append(message);
    append("\nCalling Function: ");
    append(functionName);
    text[length] = 0;
    PlatformFatalBox(text, MEMORY_CAPTION, BOX_SYSTEM_MODAL | BOX_ICON_ERROR, false);
}

// The entry of address and the one before it in its chain (the entry itself at the head).
BlockEntry* Lookup(const void* address, BlockEntry** previous) {
    BlockEntry* before = nullptr;
    for (BlockEntry* entry = BlockRegistry[RegistryBucket(reinterpret_cast<uintptr_t>(address))];
         entry; before = entry, entry = entry->next) {
        if (entry->address == address) {
            *previous = before ? before : entry;
            return entry;
        }
    }
    return nullptr;
}

} // namespace

uint32_t RegistryBucket(uintptr_t address) {
    uint32_t value = static_cast<uint32_t>(address);
    return (64 * (value & 0xFF) + 16 * ((value >> 8) & 0xFF) + 4 * ((value >> 16) & 0xFF) +
            ((value >> 24) & 0xFF)) %
           REGISTRY_BUCKETS;
}

void MemorySetRawAllocator(RawCalloc allocator, RawFree release) {
    rawCalloc = allocator ? allocator : calloc;
    rawFree = release ? release : free;
}

uint32_t EMemCalloc(void** out, uint32_t count, uint32_t size, CallerTag tag) {
    uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (bytes > MAX_BLOCK_BYTES)
        MemoryFatal("EMemCalloc", "Internal memory error: Block too large to allocate");
    if (count == 0 || size == 0)
        MemoryFatal("EMemCalloc", "Internal memory error: Attempted to allocate zero-len block");
    void* block = rawCalloc(1, static_cast<size_t>(bytes));
    if (!block) {
        if (!tag) return 1;
        MemoryFatal(tag, "Out of memory in EMemCalloc");
    }
    auto* entry = static_cast<BlockEntry*>(rawCalloc(1, sizeof(BlockEntry)));
    if (!entry) FatalErrorText("s_calloc:new_block");
    entry->address = block;
    entry->size = static_cast<uint32_t>(bytes);
    BlockEntry** head = &BlockRegistry[RegistryBucket(reinterpret_cast<uintptr_t>(block))];
    entry->next = *head;
    *head = entry;
    *out = block;
    return 0;
}

uint32_t EMemCallocBest(void** out, uint32_t minimum, uint32_t preferred, uint32_t* granted,
                        CallerTag tag) {
    uint32_t size = preferred;
    do {
        if (EMemCalloc(out, 1, size, nullptr) == 0) {
            *granted = size;
            return 0;
        }
        size /= 2;
    } while (size > minimum);
    if (EMemCalloc(out, 1, minimum, nullptr) == 0) {
        *granted = minimum;
        return 0;
    }
    if (tag) FatalErrorText(tag);
    return 1;
}

void __EMemCheck(const void* block) {
    if (!block) MemoryFatal("__EMemCheck", "Block checking called on a NULL pointer");
    BlockEntry* previous = nullptr;
    if (!Lookup(block, &previous))
        MemoryFatal("__EMemCheck", "Memory check failed, block not allocated by EMemCalloc()");
}

void __EMemFree(void** variable) {
    if (!*variable) MemoryFatal("__EMemFree", "Attempt to free unallocated memory");
    __EMemCheck(*variable);
    BlockEntry* previous = nullptr;
    BlockEntry* entry = Lookup(*variable, &previous);
    BlockEntry** head = &BlockRegistry[RegistryBucket(reinterpret_cast<uintptr_t>(*variable))];
    if (entry == *head)
        *head = entry->next;
    else
        previous->next = entry->next;
    rawFree(entry->address);
    rawFree(entry);
    *variable = nullptr;
}
