// Nothing is allocated while a frame is decoded: every operator new and every malloc, calloc
// and realloc of the program (the latter through the linker's --wrap) is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/frame_builder.h"
#include "tests/jpeg/random_scans.h"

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
void __wrap_free(void* memory) { __real_free(memory); }
}

void* operator new(size_t size) {
    ++Allocations;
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

namespace {

TEST(AllocationTest, DecodingAFrameAllocatesNothing) {
    std::mt19937 random(5);
    RandomScanOptions options;
    options.mcuCount = 8 * 4;
    options.restartInterval = 3;
    FrameLayout layout;
    layout.width = 128;
    layout.height = 32;
    layout.restartInterval = 3;
    const std::vector<uint8_t> frame = MakeFrame(layout, RandomScan(random, options));
    std::vector<uint8_t> bitmap(DisplayBitmapSize);
    const int before = Allocations;
    DecodeStatus = 1;
    DecodeFrame(frame.data(), frame.data() + frame.size(), bitmap.data());
    const int during = Allocations - before;
    EXPECT_EQ(DecodeStatus, 1);
    EXPECT_EQ(during, 0);
    // The counter does count: a vector's buffer shows.
    std::vector<int>* probe = new std::vector<int>(10);
    EXPECT_GE(Allocations - before, 2);
    delete probe;
}

} // namespace
