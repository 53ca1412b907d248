#include "jpeg/decoder/inverse_dct.h"

#include <cstdint>

#include "jpeg/coder_state.h"

namespace {

// The multipliers with 29 fraction bits.
constexpr int32_t M1 = 0x2D413CCC; // sqrt(2)
constexpr int32_t M2 = 0x3B20D79D; // 2 cos(pi/8)
constexpr int32_t M3 = 0x22A2F4F7; // 2 (cos(pi/8) - cos(3pi/8))
constexpr int32_t M4 = 0x539EBA43; // 2 (cos(pi/8) + cos(3pi/8))

// Values are carried as unsigned 32-bit numbers so that sums and differences wrap as the
// arithmetic asks, without signed overflow.
uint32_t Mul(uint32_t x, int32_t multiplier) {
    return static_cast<uint32_t>((static_cast<int64_t>(static_cast<int32_t>(x)) * multiplier) >>
                                 29);
}

// One 8-point transform of the entries x[0], x[stride], ..., x[7 * stride], in place.
void Transform8(uint32_t* x, int stride) {
    const uint32_t x0 = x[0], x1 = x[stride], x2 = x[2 * stride], x3 = x[3 * stride];
    const uint32_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
    // Even part.
    const uint32_t t10 = x0 + x4;
    const uint32_t t11 = x0 - x4;
    const uint32_t t13 = x2 + x6;
    const uint32_t t12 = Mul(x2 - x6, M1) - t13;
    const uint32_t t0 = t10 + t13;
    const uint32_t t3 = t10 - t13;
    const uint32_t t1 = t11 + t12;
    const uint32_t t2 = t11 - t12;
    // Odd part.
    const uint32_t z13 = x5 + x3;
    const uint32_t z10 = x5 - x3;
    const uint32_t z11 = x1 + x7;
    const uint32_t z12 = x1 - x7;
    const uint32_t t7 = z11 + z13;
    const uint32_t u11 = Mul(z11 - z13, M1);
    const uint32_t z5 = Mul(z10 + z12, M2);
    const uint32_t u10 = Mul(z12, M3) - z5;
    const uint32_t u12 = z5 - Mul(z10, M4);
    const uint32_t t6 = u12 - t7;
    const uint32_t t5 = u11 - t6;
    const uint32_t t4 = u10 + t5;
    x[0] = t0 + t7;
    x[7 * stride] = t0 - t7;
    x[stride] = t1 + t6;
    x[6 * stride] = t1 - t6;
    x[2 * stride] = t2 + t5;
    x[5 * stride] = t2 - t5;
    x[4 * stride] = t3 + t4;
    x[3 * stride] = t3 - t4;
}

// Columns first, then rows; the two passes together scale by 8.
void TransformBlock(uint32_t* block) {
    for (int column = 0; column < 8; ++column) {
        Transform8(block + column, 8);
    }
    for (int row = 0; row < 8; ++row) {
        Transform8(block + 8 * row, 1);
    }
}

} // namespace

void InverseDct() {
    auto* blocks = reinterpret_cast<uint32_t*>(BlockBuffer);
    for (int block = 0; block < 4; ++block) {
        TransformBlock(blocks + 64 * block);
    }
}
