// The decoder's fast paths held against the plain ones, bit for bit: the entropy decoder
// against the byte-wise reference reader, the AVX2 inverse DCT and colour conversion against
// their portable forms, and the AVX-512 inverse DCT against the AVX2 one.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "jpeg/coder_state.h"
#include "jpeg/cpu_features.h"
#include "jpeg/decoder/designed/entropy_decoder.h"
#include "tests/jpeg/frame_builder.h"
#include "tests/jpeg/random_scans.h"
#include "tests/jpeg/reference_entropy_decoder.h"
#include "tests/jpeg/turbo_frames.h"

namespace {

// What an MCU leaves behind that the next one, the restart handling or the caller sees.
struct McuOutcome {
    std::vector<int32_t> blocks;
    uint32_t bytePosition, bitCount, unreadBits, countdown;
    int32_t predictors[3];
    uint8_t status;

    // After a fault only the fault counts: where the reader stands and what the block holds are
    // of no consequence, since the frame is dropped.
    bool operator==(const McuOutcome& other) const {
        if (status == 0 || other.status == 0) {
            return status == other.status;
        }
        return blocks == other.blocks && bytePosition == other.bytePosition &&
               bitCount == other.bitCount && unreadBits == other.unreadBits &&
               countdown == other.countdown && status == other.status &&
               std::memcmp(predictors, other.predictors, sizeof predictors) == 0;
    }
};

McuOutcome Snapshot() {
    McuOutcome outcome{};
    outcome.blocks.assign(BlockBuffer, BlockBuffer + 256);
    outcome.bytePosition = EntropyState.BytePosition;
    outcome.bitCount = EntropyState.BitCount & 0xFF;
    const uint32_t count = outcome.bitCount;
    outcome.unreadBits = count == 0 ? 0 : EntropyState.BitBuffer & (0xFFFFFFFFu >> (32 - count));
    outcome.countdown = RestartCountdown;
    std::memcpy(outcome.predictors, EntropyState.DcPredictor, sizeof outcome.predictors);
    outcome.status = DecodeStatus;
    return outcome;
}

// Runs `decode` over the parsed scan until it faults or `mcuCount` MCUs are done.
std::vector<McuOutcome> DecodeScan(void (*decode)(), int mcuCount, uint32_t countdown) {
    EntropyState = EntropyCoderState{};
    RestartCountdown = countdown;
    DecodeStatus = 1;
    std::vector<McuOutcome> outcomes;
    for (int mcu = 0; mcu < mcuCount && DecodeStatus == 1; ++mcu) {
        decode();
        outcomes.push_back(Snapshot());
    }
    return outcomes;
}

TEST(FastPathsTest, EntropyDecoderAgreesWithTheByteWiseReader) {
    std::mt19937 random(20240601);
    int faults = 0;
    for (int round = 0; round < 400; ++round) {
        ResetDecoderState();
        RandomScanOptions options;
        options.mcuCount = 1 + static_cast<int>(random() % 24);
        options.restartInterval = static_cast<int>(random() % 4);
        options.oddMarkers = round % 2 == 1;
        options.corrupt = round % 3 == 2;
        FrameLayout layout;
        layout.width = static_cast<uint16_t>(16 * options.mcuCount);
        layout.restartInterval = options.restartInterval;
        layout.tables = RandomTables(random);
        const std::vector<uint8_t> frame = MakeFrame(layout, RandomScan(random, options));
        // Cut some frames short, so that the data runs out.
        const size_t size =
            round % 5 == 4 ? frame.size() * (random() % 100) / 100 + 20 : frame.size();
        DecodeStatus = 1;
        ParseFrameMarkers(frame.data(), frame.data() + std::min(size, frame.size()));
        if (DecodeStatus == 0) {
            continue;
        }
        const uint32_t countdown = RestartCountdown;
        const std::vector<McuOutcome> fast = DecodeScan(DecodeMcu, options.mcuCount + 2, countdown);
        const std::vector<McuOutcome> reference =
            DecodeScan(ReferenceDecodeMcu, options.mcuCount + 2, countdown);
        ASSERT_EQ(fast.size(), reference.size()) << "round " << round;
        for (size_t mcu = 0; mcu < fast.size(); ++mcu) {
            ASSERT_TRUE(fast[mcu] == reference[mcu])
                << "round " << round << ", MCU " << mcu << ": status " << int(fast[mcu].status)
                << "/" << int(reference[mcu].status) << ", bytes " << fast[mcu].bytePosition << "/"
                << reference[mcu].bytePosition << ", bits " << fast[mcu].bitCount << "/"
                << reference[mcu].bitCount << ", countdown " << fast[mcu].countdown << "/"
                << reference[mcu].countdown;
        }
        faults += fast.back().status == 0;
    }
    EXPECT_GT(faults, 100) << "the rounds reach the faults too";
}

// The portable forms against the AVX2 ones, and these against the AVX-512 ones where the
// processor has AVX-512.
void ExpectSameBitsOnEveryPath(const std::vector<uint8_t>& frame, const std::string& what) {
    std::vector<uint8_t> portable, avx2;
    UseAvx2 = false;
    const uint8_t portableStatus = DecodeInto(frame, &portable);
    UseAvx2 = true;
    UseAvx512 = false;
    const uint8_t avx2Status = DecodeInto(frame, &avx2);
    ASSERT_EQ(portableStatus, 1) << what;
    ASSERT_EQ(avx2Status, 1) << what;
    ASSERT_TRUE(portable == avx2) << what;
    if (ProcessorHasAvx512()) {
        std::vector<uint8_t> avx512;
        UseAvx512 = true;
        ASSERT_EQ(DecodeInto(frame, &avx512), 1) << what;
        ASSERT_TRUE(avx512 == avx2) << what << " with AVX-512";
    }
}

TEST(FastPathsTest, Avx2PathsGiveThePortableBits) {
    const bool processorHasAvx2 = UseAvx2;
    if (!processorHasAvx2) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        ResetDecoderState();
        RandomScanOptions options;
        options.mcuCount = 12;
        options.restartInterval = round % 3;
        FrameLayout layout;
        layout.width = 64;
        layout.height = 24;
        layout.restartInterval = options.restartInterval;
        layout.tables = RandomTables(random);
        ExpectSameBitsOnEveryPath(MakeFrame(layout, RandomScan(random, options)),
                                  "random coefficients");
    }
    const int sizes[][2] = {{16, 8}, {48, 40}, {640, 480}, {1920, 1080}};
    for (const auto& size : sizes) {
        for (int quality : {20, 75, 95, size[0] < 1920 ? 100 : 90}) {
            ExpectSameBitsOnEveryPath(
                CompressedFrame(size[0], size[1], quality, static_cast<uint32_t>(quality)),
                "libjpeg-turbo frame " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                    " quality " + std::to_string(quality));
        }
    }
    UseAvx2 = processorHasAvx2;
    UseAvx512 = ProcessorHasAvx512();
}

} // namespace
