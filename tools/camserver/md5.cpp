/*
 * Computes an MD5 digest in one call, with no state kept between calls. Md5Hex feeds the whole
 * 64-byte blocks of the text to ProcessBlock, then a padded copy of what is left, and writes the
 * four state words as hexadecimal digits. Each block changes the state the next one starts from,
 * so their order matters.
 */
#include "tools/camserver/md5.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// `count` must lie between 1 and 31, since shifting by 32 is undefined; the table holds 4 to 23.
uint32_t RotateLeft(uint32_t value, int count) {
    return (value << count) | (value >> (32 - count));
}

void ProcessBlock(const uint8_t* block, uint32_t state[4]) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        // Put together byte by byte, lowest first, so the result does not depend on the machine's
        // byte order.
        words[i] = static_cast<uint32_t>(block[i * 4]) |
                   static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
                   static_cast<uint32_t>(block[i * 4 + 2]) << 16 |
                   static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t mixed;
        int word;
        if (round == 0) {
            mixed = (b & c) | (~b & d);
            word = i;
        } else if (round == 1) {
            mixed = (d & b) | (~d & c);
            // Each round reads the 16 words in another order; here step 16 takes word 1 and step
            // 17 word 6.
            word = (5 * i + 1) % 16;
        } else if (round == 2) {
            mixed = b ^ c ^ d;
            word = (3 * i + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            word = (7 * i) % 16;
        }
        uint32_t next = d;
        d = c;
        c = b;
        // `a` still holds its old value here and is replaced only afterwards by the old `d`.
        b = b + RotateLeft(a + mixed + kSines[i] + words[word], kShifts[round][i % 4]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string Md5Hex(std::string_view text) {
    uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // A text of 150 bytes has 128 in whole blocks and leaves 22 for the tail.
    size_t whole = text.size() / 64 * 64;
    for (size_t offset = 0; offset < whole; offset += 64) {
        ProcessBlock(reinterpret_cast<const uint8_t*>(text.data()) + offset, state);
    }
    // The tail, the 0x80 byte, zeros and the bit length fill one or two last blocks.
    uint8_t tail[128] = {};
    size_t rest = text.size() - whole;
    std::memcpy(tail, text.data() + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 places: 55 left-over bytes just fit into one
    // block, 56 need a second.
    size_t tailLength = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        tail[tailLength - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    for (size_t offset = 0; offset < tailLength; offset += 64) {
        ProcessBlock(tail + offset, state);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : state) {
        // Lowest byte first, the same order in which the words were read.
        for (int i = 0; i < 4; ++i) {
            uint8_t byte = static_cast<uint8_t>(word >> (8 * i));
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
    }
    return hex;
}
