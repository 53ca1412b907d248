/*
 * Produces JPEG input for decoder tests. One function paints a repeatable RGB picture from a seed
 * and has libjpeg-turbo compress it; the other walks a finished frame's header and copies it
 * without the segments of one marker. Both return a vector of their own, so a test can compress
 * once and derive further frames from the result.
 */
#include "tests/jpeg/turbo_frames.h"

#include <gtest/gtest.h>

#include <random>

#include "jpeg/coder_state.h"

std::vector<uint8_t> CompressedFrame(int width, int height, int quality, uint32_t seed,
                                     int subsampling) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            // Blocks of 40 by 24 pixels; those whose column and row numbers add up to a multiple
            // of 3 get flat red and blue, so x = 0 and x = 120 in the top row start such blocks.
            const bool edge = ((x / 40) + (y / 24)) % 3 == 0;
            pixel[0] = static_cast<uint8_t>(edge ? 250 : x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height ^ (random() & 0x0F));
            pixel[2] = static_cast<uint8_t>(edge ? 5 : ((x * y) >> 4) + (random() & 0x07));
        }
    }
    tjhandle handle = tjInitCompress();
    // With a null buffer and size 0 tjCompress2 allocates the output itself, so it must go back
    // through tjFree, after the bytes have been copied.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, subsampling,
                          quality, 0),
              0);
    EXPECT_LE(size, ScanBufferSize) << "no larger than a frame can be";
    std::vector<uint8_t> frame(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return frame;
}

std::vector<uint8_t> WithoutSegments(const std::vector<uint8_t>& frame, uint8_t marker) {
    std::vector<uint8_t> out(frame.begin(), frame.begin() + 2);
    size_t position = 2;
    while (position + 4 <= frame.size() && frame[position + 1] != 0xDA) {
        // The length field counts its own two bytes but not the marker's two: 00 43 is 67, so the
        // next segment starts 69 bytes on.
        const size_t end = position + 2 + (frame[position + 2] << 8 | frame[position + 3]);
        if (frame[position + 1] != marker) {
            out.insert(out.end(), frame.begin() + static_cast<ptrdiff_t>(position),
                       frame.begin() + static_cast<ptrdiff_t>(end));
        }
        position = end;
    }
    // From the start-of-scan marker on the rest is copied whole, since entropy-coded data has no
    // segment lengths to walk by.
    out.insert(out.end(), frame.begin() + static_cast<ptrdiff_t>(position), frame.end());
    return out;
}
