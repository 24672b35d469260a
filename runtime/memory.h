// The checked allocator: zero-filled blocks of at most MAX_BLOCK_BYTES, each registered by
// address so that freeing or checking a block that was not handed out is caught. Natively each
// thread registers its own blocks: a block is freed by the thread that allocated it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t MAX_BLOCK_BYTES = 65534;
constexpr uint32_t REGISTRY_BUCKETS = 211;

// A caller names itself with a tag; with a tag a shortage ends the run, without one it comes back.
typedef const char* CallerTag;

uint32_t EMemCalloc(void** out, uint32_t count, uint32_t size, CallerTag tag);
uint32_t EMemCallocBest(void** out, uint32_t minimum, uint32_t preferred, uint32_t* granted,
                        CallerTag tag);
void __EMemFree(void** variable);
void __EMemCheck(const void* block);

// Typed forms, so that callers keep their own pointer types.
template <class T> uint32_t EMemCalloc(T** out, uint32_t count, uint32_t size, CallerTag tag) {
    return EMemCalloc(reinterpret_cast<void**>(out), count, size, tag);
}
template <class T>
uint32_t EMemCallocBest(T** out, uint32_t minimum, uint32_t preferred, uint32_t* granted,
                        CallerTag tag) {
    return EMemCallocBest(reinterpret_cast<void**>(out), minimum, preferred, granted, tag);
}
template <class T> void __EMemFree(T** variable) {
    __EMemFree(reinterpret_cast<void**>(variable));
}

// The bucket of an address: (64 b0 + 16 b1 + 4 b2 + b3) mod 211, b0 the lowest byte.
uint32_t RegistryBucket(uintptr_t address);

// The runtime allocation behind blocks and registry entries (calloc and free by default). Tests
// replace it to simulate a shortage or to place blocks; null restores the default.
typedef void* (*RawCalloc)(size_t count, size_t size);
typedef void (*RawFree)(void* block);
void MemorySetRawAllocator(RawCalloc allocator, RawFree release = nullptr);
