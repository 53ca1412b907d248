// Fuzz target of the encoder: any picture of any size up to 128 x 64 pixels is coded with the plain
// and with the fastest loops, which must give the same bits, and the viewer's decoder must take the
// file. The sanitizers watch the arithmetic on the way.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/encoder/bit_writer.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/jfif_writer.h"
#include "jpeg/frame_geometry.h"

namespace {

uint8_t Picture[128 * 64 * 3];
uint8_t Decoded[LargestBitmapSize];

// The file WriteJpegFile would write, in memory: the header with the size, the scan, FF D9.
std::vector<uint8_t> InMemoryFile(ULONG width, ULONG height) {
    std::vector<uint8_t> file(JpegHeaderTemplate, JpegHeaderTemplate + JpegHeaderSize);
    file[179] = static_cast<uint8_t>(height >> 8);
    file[180] = static_cast<uint8_t>(height);
    file[181] = static_cast<uint8_t>(width >> 8);
    file[182] = static_cast<uint8_t>(width);
    FlushBits();
    file.insert(file.end(), ScanBuffer, ScanBuffer + EntropyState.BytePosition);
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const ULONG width = 1 + data[0] % 128;
    const ULONG height = 1 + data[1] % 64;
    const size_t pixelBytes = size_t{width} * height * 3;
    for (size_t i = 0; i < pixelBytes; ++i) {
        Picture[i] = data[2 + i % (size - 2)];
    }

    SelectKernels(PortableKernels);
    if (!EncodeScan(Picture, width, height, ScanBufferSize)) {
        std::abort();
    }
    const std::vector<uint8_t> plain = InMemoryFile(width, height);
    SelectKernels(FastestKernels);
    EncodeScan(Picture, width, height, ScanBufferSize);
    if (InMemoryFile(width, height) != plain) {
        std::abort();
    }

    DecodeStatus = 1;
    DecodeFrame(plain.data(), plain.data() + plain.size(), Decoded);
    if (DecodeStatus != 1 || FrameWidth != width || FrameHeight != height) {
        std::abort();
    }
    return 0;
}
