#include "jpeg/encoder/encode_snapshot.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/encoder/encoder_kernels.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/huffman_encoder.h"
#include "jpeg/encoder/jfif_writer.h"

namespace {

constexpr ULONG McuWidth = 16;
constexpr ULONG McuHeight = 8;
constexpr ULONG BytesPerPixel = 3;
constexpr ULONG McuRowBytes = McuWidth * BytesPerPixel;

// An MCU cut by the right or bottom edge, completed: 8 rows of 16 pixels, top row first.
BYTE EdgeMcu[McuHeight * McuRowBytes];

// The most one MCU can add to ScanBuffer: the bits pending before it, then four blocks of a DC
// code (up to 16 bits) with up to 11 more and 63 AC codes with up to 10 more, every byte stuffed,
// and the seven bytes that the bit writer's eight-byte stores reach past the last of them.
constexpr ULONG MaxMcuBits = 7 + 4 * ((16 + 11) + 63 * (16 + 10));
constexpr ULONG MaxMcuBytes = 2 * ((MaxMcuBits + 7) / 8) + 7;
// FlushBits adds at most two bytes and the end-of-image marker two more.
constexpr ULONG ClosingBytes = 4;

void ResetEntropyState() {
    EntropyState.DcPredictor[0] = 0;
    EntropyState.DcPredictor[1] = 0;
    EntropyState.DcPredictor[2] = 0;
    EntropyState.BytePosition = 0;
    EntropyState.BitCount = 0;
}

// Copies the `columns` x `rows` pixels of the picture at `topLeft` (rows `rowStep` bytes apart)
// into EdgeMcu, each row's last pixel repeated to its end and the last row to the MCU's end.
void FillEdgeMcu(const BYTE* topLeft, ptrdiff_t rowStep, ULONG columns, ULONG rows) {
    const ULONG pixelBytes = columns * BytesPerPixel;
    for (ULONG row = 0; row < McuHeight; ++row) {
        BYTE* target = EdgeMcu + row * McuRowBytes;
        if (row >= rows) {
            std::memcpy(target, target - McuRowBytes, McuRowBytes);
            continue;
        }
        std::memcpy(target, topLeft + static_cast<ptrdiff_t>(row) * rowStep, pixelBytes);
        for (ULONG byte = pixelBytes; byte < McuRowBytes; ++byte) {
            target[byte] = target[byte - BytesPerPixel];
        }
    }
}

// Converts the MCU at `topLeft` into BlockBuffer; one cut by an edge is completed first.
void ConvertMcu(const EncoderKernels& kernels, const BYTE* topLeft, ptrdiff_t rowStep,
                ULONG columns, ULONG rows) {
    if (columns == McuWidth && rows == McuHeight) {
        kernels.convertMcu(topLeft, rowStep, BlockBuffer);
        return;
    }
    FillEdgeMcu(topLeft, rowStep, columns, rows);
    kernels.convertMcu(EdgeMcu, McuRowBytes, BlockBuffer);
}

// The MCU's eight rows lie far apart in memory, more streams than the processor follows on its
// own while the coder works between them; so the rows a few MCUs ahead are asked for in time.
constexpr ULONG PrefetchPixels = 4 * McuWidth;
void PrefetchAhead(const BYTE* top, ptrdiff_t rowStep, ULONG rows) {
    for (ULONG row = 0; row < rows; ++row) {
        __builtin_prefetch(top + static_cast<ptrdiff_t>(row) * rowStep);
    }
}

} // namespace

GeometryFault CheckEncodableGeometry(ULONG width, ULONG height) {
    if (width == 0 || height == 0) {
        return GeometryFault::Empty;
    }
    if (width > MaxEncodableWidth) {
        return GeometryFault::TooWide;
    }
    if (height > MaxEncodableHeight) {
        return GeometryFault::TooHigh;
    }
    return height <= LargestFramePixelCount / width ? GeometryFault::None
                                                    : GeometryFault::TooManyPixels;
}

bool IsEncodableGeometry(ULONG width, ULONG height) {
    return CheckEncodableGeometry(width, height) == GeometryFault::None;
}

bool EncodeScan(const BYTE* picture, ULONG width, ULONG height, ULONG capacity) {
    capacity = std::min(capacity, ScanBufferSize);
    ResetEntropyState();
    const EncoderKernels& kernels = SelectedKernels();
    const ptrdiff_t rowStep = -static_cast<ptrdiff_t>(width * BytesPerPixel);
    for (ULONG top = 0; top < height; top += McuHeight) {
        const BYTE* topRow = picture + (height - 1 - top) * width * BytesPerPixel;
        const ULONG rows = std::min(McuHeight, height - top);
        for (ULONG left = 0; left < width; left += McuWidth) {
            if (capacity - EntropyState.BytePosition < MaxMcuBytes) {
                return false;
            }
            PrefetchAhead(topRow + std::min(left + PrefetchPixels, width - 1) * BytesPerPixel,
                          rowStep, rows);
            ConvertMcu(kernels, topRow + left * BytesPerPixel, rowStep,
                       std::min(McuWidth, width - left), rows);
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
