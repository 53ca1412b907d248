#include "jpeg/encoder/encode_snapshot.h"

#include <algorithm>
#include <cstddef>

#include "jpeg/coder_state.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/huffman_encoder.h"
#include "jpeg/encoder/jfif_writer.h"
#include "jpeg/frame_geometry.h"

namespace {

constexpr ULONG McuWidth = 16;
constexpr ULONG McuHeight = 8;
constexpr ULONG MaxWidth = 4096;
constexpr ULONG BytesPerPixel = 3;

// The most one MCU can add to ScanBuffer: the bits pending before it, then four blocks of a DC
// code (up to 16 bits) with up to 11 more and 63 AC codes with up to 10 more, every byte stuffed.
constexpr ULONG MaxMcuBits = 7 + 4 * ((16 + 11) + 63 * (16 + 10));
constexpr ULONG MaxMcuBytes = 2 * ((MaxMcuBits + 7) / 8);
// FlushBits adds at most two bytes and the end-of-image marker two more.
constexpr ULONG ClosingBytes = 4;

void ResetEntropyState() {
    EntropyState.DcPredictor[0] = 0;
    EntropyState.DcPredictor[1] = 0;
    EntropyState.DcPredictor[2] = 0;
    EntropyState.BytePosition = 0;
    EntropyState.BitCount = 0;
}

} // namespace

bool IsEncodableGeometry(ULONG width, ULONG height) {
    return width > 0 && width % McuWidth == 0 && width <= MaxWidth && height > 0 &&
           height % McuHeight == 0 && height <= MaxFramePixelCount / width;
}

bool EncodeScan(const BYTE* picture, ULONG width, ULONG height, ULONG capacity) {
    capacity = std::min(capacity, ScanBufferSize);
    ResetEntropyState();
    const EncoderKernels& kernels = SelectedKernels();
    const ptrdiff_t rowStep = -static_cast<ptrdiff_t>(width * BytesPerPixel);
    for (ULONG mcuRow = 0; mcuRow < height / McuHeight; ++mcuRow) {
        const BYTE* topRow = picture + (height - 1 - mcuRow * McuHeight) * width * BytesPerPixel;
        for (ULONG mcu = 0; mcu < width / McuWidth; ++mcu) {
            if (capacity - EntropyState.BytePosition < MaxMcuBytes) {
                return false;
            }
            kernels.convertMcu(topRow + mcu * McuWidth * BytesPerPixel, rowStep, BlockBuffer);
            ForwardDct();
            EncodeMcu();
        }
    }
    return capacity - EntropyState.BytePosition >= ClosingBytes;
}

EncodeResult EncodeJpegFile(const BYTE* picture, ULONG width, ULONG height, PCSZ fileName,
                            ULONG capacity) {
    if (!IsEncodableGeometry(width, height)) {
        return EncodeResult::UnsupportedGeometry;
    }
    if (!EncodeScan(picture, width, height, capacity)) {
        return EncodeResult::CodedDataTooLarge;
    }
    return WriteJpegFile(fileName, width, height);
}

void EncodeSnapshot(const BYTE* picture, ULONG width, ULONG height, PCSZ fileName) {
    (void)EncodeJpegFile(picture, width, height, fileName);
}
