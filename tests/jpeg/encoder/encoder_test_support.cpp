/*
 * Makes the test pictures, handles files for the tests and turns coder state into readable bit
 * strings. Pictures depend only on their arguments, since the random generators have fixed seeds,
 * so a failure can be repeated. CodedBits reads the shared ScanBuffer and EntropyState and must be
 * called before another encoding changes them. The kernel queries tell tests which vector loops
 * can run on this processor.
 */
#include "tests/jpeg/encoder/encoder_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "jpeg/coder_state.h"
#include "jpeg/encoder/encoder_kernels.h"

TestPicture FlatPicture(uint32_t width, uint32_t height, BYTE blue, BYTE green, BYTE red) {
    TestPicture picture{width, height, std::vector<BYTE>(size_t{width} * height * 3)};
    for (size_t i = 0; i < picture.pixels.size(); i += 3) {
        picture.pixels[i] = blue;
        picture.pixels[i + 1] = green;
        picture.pixels[i + 2] = red;
    }
    return picture;
}

TestPicture NoisePicture(uint32_t width, uint32_t height, uint32_t seed) {
    TestPicture picture{width, height, std::vector<BYTE>(size_t{width} * height * 3)};
    std::mt19937 random(seed);
    for (BYTE& byte : picture.pixels) {
        byte = static_cast<BYTE>(random());
    }
    return picture;
}

TestPicture ScenePicture(uint32_t width, uint32_t height) {
    TestPicture picture = FlatPicture(width, height, 0, 0, 0);
    std::mt19937 random(7);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            BYTE* pixel = picture.At(x, y);
            const int grain = static_cast<int>(random() % 9) - 4;
            const int sky = static_cast<int>(96 + 120 * y / height);
            const int dx = static_cast<int>(x) - static_cast<int>(width / 3);
            const int dy = static_cast<int>(y) - static_cast<int>(height / 2);
            // A disc of radius height / 3: for 640 x 480 it is centred at (213, 240) with radius
            // 160. The differences are signed because x and y may lie on either side of the
            // centre.
            const bool disc = dx * dx + dy * dy < static_cast<int>(height * height / 9);
            const bool stripe = x > 2 * width / 3 && (x / 3) % 2 == 0;
            const int blue = disc ? 20 : stripe ? 255 : sky;
            const int green = disc ? 40 + static_cast<int>(x % 64) : stripe ? 255 : sky / 2;
            const int red = disc ? 230 : stripe ? 0 : static_cast<int>(40 + 160 * x / width);
            // Grain runs from -4 to 4, so a stripe's 255 can reach 259, which the cast alone would
            // wrap to 3.
            pixel[0] = static_cast<BYTE>(std::clamp(blue + grain, 0, 255));
            pixel[1] = static_cast<BYTE>(std::clamp(green + grain, 0, 255));
            pixel[2] = static_cast<BYTE>(std::clamp(red + grain, 0, 255));
        }
    }
    return picture;
}

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "encoder-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer; the
    // pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::filesystem::remove_all(path_);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the bytes can be read back at once.
void WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Highest bit first, leading zeros kept: word 2 with length 3 gives "010", and length 0 gives an
// empty string.
std::string CodeBits(uint32_t word, int length) {
    std::string bits;
    for (int i = length - 1; i >= 0; --i) {
        bits += ((word >> i) & 1) != 0 ? '1' : '0';
    }
    return bits;
}

std::string CodedBits() {
    std::string bits;
    for (uint32_t i = 0; i < EntropyState.BytePosition; ++i) {
        bits += CodeBits(ScanBuffer[i], 8);
        if (ScanBuffer[i] == 0xFF) {
            ++i; // the stuffed zero byte
        }
    }
    // Bits 8 to 15 of BitCount hold the number of pending bits and the low byte the bits
    // themselves: 0x0302 adds "010".
    const int pending = static_cast<int>((EntropyState.BitCount >> 8) & 0xFF);
    return bits + CodeBits(EntropyState.BitCount & 0xFF, pending);
}

bool VectorKernelsAvailable() {
    return FastestKernels.forwardDct != PortableKernels.forwardDct;
}

bool WideKernelsAvailable() {
    return ProcessorHasAvx512();
}

// The pointers are to the global kernel sets, so the caller frees nothing.
std::vector<const EncoderKernels*> VectorKernelSets() {
    std::vector<const EncoderKernels*> sets;
    if (VectorKernelsAvailable()) {
        sets.push_back(&Avx2Kernels);
    }
    if (WideKernelsAvailable()) {
        sets.push_back(&Avx512Kernels);
    }
    return sets;
}
