// Arbitrary bytes as the frame receiver hands them to the decoder: behind FF D8, before FF D9,
// in a buffer of exactly their size, decoded into a bitmap of exactly the display bitmap's
// size, with the tables and restart state carried over from input to input as in the viewer.
// Both of the decoder's paths are taken: the designed layout's and the general one for every
// other layout. Besides the sanitizers' checks, the designed layout's entropy decoder must agree
// with the byte-wise reference MCU by MCU, on either path the AVX2 forms must give the
// portable bits, and the AVX-512 forms too where the processor has them, and the screen's words
// (into a buffer of exactly their size) the same blue, green and red.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/camera_protocol.h"
#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/decoder/designed/entropy_decoder.h"
#include "jpeg/frame_geometry.h"
#include "tests/jpeg/frame_builder.h"
#include "tests/jpeg/pixel_words.h"
#include "tests/jpeg/reference_entropy_decoder.h"

namespace {

const bool Avx2Available = UseAvx2;
const bool Avx512Available = UseAvx512;

// Decodes into one of the bitmaps of exactly the size of the largest picture within the default
// limits, or into the words of that picture; gives DecodeStatus.
uint8_t Decode(const uint8_t* frame, size_t size, bool avx2, bool avx512, uint8_t* bitmap,
               PixelLayout layout = PixelLayout::BottomUpTriples) {
    UseAvx2 = avx2;
    UseAvx512 = avx512;
    DecodeStatus = 1;
    DecodeFrame(frame, frame + size, bitmap, layout);
    return DecodeStatus;
}

struct ReaderState {
    uint32_t bytePosition, bitCount, countdown;
    uint8_t status;
    int32_t blocks[256];

    // After a fault only the fault counts: the frame is dropped.
    bool AgreesWith(const ReaderState& other) const {
        if (status == 0 || other.status == 0) {
            return status == other.status;
        }
        return bytePosition == other.bytePosition && bitCount == other.bitCount &&
               countdown == other.countdown &&
               std::memcmp(blocks, other.blocks, sizeof blocks) == 0;
    }
};

// Decodes the scan that the marker parser left, MCU by MCU, with one entropy decoder.
std::vector<ReaderState> DecodeScan(void (*decodeMcu)(), uint32_t mcuCount, uint32_t countdown) {
    std::vector<ReaderState> states;
    EntropyState = EntropyCoderState{};
    RestartCountdown = countdown;
    DecodeStatus = 1;
    for (uint32_t mcu = 0; mcu < mcuCount && DecodeStatus == 1; ++mcu) {
        decodeMcu();
        ReaderState state{EntropyState.BytePosition,
                          EntropyState.BitCount & 0xFF,
                          RestartCountdown,
                          DecodeStatus,
                          {}};
        std::memcpy(state.blocks, BlockBuffer, sizeof state.blocks);
        states.push_back(state);
    }
    return states;
}

void CompareEntropyDecoders(const uint8_t* frame, size_t size) {
    DecodeStatus = 1;
    ParseFrameMarkers(frame, frame + size);
    if (DecodeStatus == 0 || FramePixelCount > MaxFramePixelCount) {
        return;
    }
    const uint32_t mcuCount = FrameWidth / 16 * (FrameHeight / 8);
    const uint32_t countdown = RestartCountdown;
    const std::vector<ReaderState> fast = DecodeScan(DecodeMcu, mcuCount, countdown);
    const std::vector<ReaderState> reference = DecodeScan(ReferenceDecodeMcu, mcuCount, countdown);
    if (fast.size() != reference.size()) {
        std::abort();
    }
    for (size_t mcu = 0; mcu < fast.size(); ++mcu) {
        if (!fast[mcu].AgreesWith(reference[mcu])) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<uint8_t[]> Portable(new uint8_t[DefaultBitmapSize]);
    static const std::unique_ptr<uint8_t[]> Avx2(new uint8_t[DefaultBitmapSize]);
    static const std::unique_ptr<uint8_t[]> Avx512(new uint8_t[DefaultBitmapSize]);
    static const std::unique_ptr<uint8_t[]> Words(new uint8_t[4 * size_t{MaxFramePixelCount}]);
    if (size + 4 > MaxFrameSize) {
        return 0;
    }
    const size_t frameSize = size + 4;
    const std::unique_ptr<uint8_t[]> frame(new uint8_t[frameSize]);
    frame[0] = 0xFF;
    frame[1] = 0xD8;
    std::copy(data, data + size, frame.get() + 2);
    frame[frameSize - 2] = 0xFF;
    frame[frameSize - 1] = 0xD9;
    // The parser's effects (tables, geometry) are the same on every pass over the same bytes.
    CompareEntropyDecoders(frame.get(), frameSize);
    const uint8_t status = Decode(frame.get(), frameSize, false, false, Portable.get());
    if (Avx2Available) {
        if (Decode(frame.get(), frameSize, true, false, Avx2.get()) != status ||
            (status == 1 &&
             std::memcmp(Portable.get(), Avx2.get(), 3 * size_t{FramePixelCount}) != 0)) {
            std::abort();
        }
    }
    if (Avx512Available) {
        if (Decode(frame.get(), frameSize, true, true, Avx512.get()) != status ||
            (status == 1 &&
             std::memcmp(Portable.get(), Avx512.get(), 3 * size_t{FramePixelCount}) != 0)) {
            std::abort();
        }
    }
    if (Decode(frame.get(), frameSize, Avx2Available, Avx512Available, Words.get(),
               PixelLayout::TopDownWords) != status ||
        (status == 1 &&
         !WordsMatchBitmap(Words.get(), Portable.get(), FrameWidth, FrameHeight, true))) {
        std::abort();
    }
    UseAvx2 = Avx2Available;
    UseAvx512 = Avx512Available;
    return 0;
}
