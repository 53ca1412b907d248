/*
 * Keeps one atomic count that the replaced operator new and the linker-wrapped malloc, calloc and
 * realloc raise before they pass the request to the real allocator. Releasing memory leaves it
 * alone, so callers take a reading before and after and subtract.
 */
#include "tests/jpeg/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<int> Allocations{0};
}

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* memory, size_t size);
void __real_free(void* memory);
void* __wrap_malloc(size_t size) {
    ++Allocations;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++Allocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* memory, size_t size) {
    ++Allocations;
    return __real_realloc(memory, size);
}
void __wrap_free(void* memory) {
    __real_free(memory);
}
}

void* operator new(size_t size) {
    ++Allocations;
    // Going straight to __real_malloc makes one new count once, not twice. A request for 0 bytes
    // asks for 1, as operator new must not return null.
    if (void* memory = __real_malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* memory) noexcept {
    __real_free(memory);
}
void operator delete[](void* memory) noexcept {
    __real_free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    __real_free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    __real_free(memory);
}

int AllocationCount() {
    return Allocations;
}
