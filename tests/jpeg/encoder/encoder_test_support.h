// Pictures, folders and bit strings for the encoder's tests.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "os2/os2types.h"

// A picture in the DisplayBitmap layout: rows of blue-green-red pixels, bottom row first.
struct TestPicture {
    uint32_t width;
    uint32_t height;
    std::vector<BYTE> pixels;

    BYTE* At(uint32_t x, uint32_t y) { return &pixels[((height - 1 - y) * width + x) * 3]; }
};

TestPicture FlatPicture(uint32_t width, uint32_t height, BYTE blue, BYTE green, BYTE red);
TestPicture NoisePicture(uint32_t width, uint32_t height, uint32_t seed);
// Smooth shading, hard edges, fine texture and saturated colours, like a photograph of a scene.
TestPicture ScenePicture(uint32_t width, uint32_t height);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string Path(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<BYTE> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes);
bool FileExists(const std::string& path);

// True when the encoder runs the AVX2 loops on this processor.
bool VectorKernelsAvailable();
// True when the processor has AVX-512 too, so the encoder runs its AVX-512 loops.
bool WideKernelsAvailable();
// The AVX2 and the AVX-512 loops, those of them the processor has.
struct EncoderKernels;
std::vector<const EncoderKernels*> VectorKernelSets();

// The coded bits of ScanBuffer (bytes 0 .. BytePosition - 1, without the zero byte stuffed after
// each 0xFF) followed by the
// pending bits of EntropyState, as a string of '0' and '1'.
std::string CodedBits();
// The code word of a Huffman table entry as a string of '0' and '1'.
std::string CodeBits(uint32_t word, int length);
