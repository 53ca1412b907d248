#include "jpeg/decoder/scan_copy.h"

#include <cstring>

#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"

static_assert(LargestDecodeLimits.maxScanBytes <= ScanBufferSize);

uint32_t ScanDataLength;

namespace {

// The way the bit reader takes the scan byte by byte: an FF followed by 00 is one data byte FF;
// an FF followed by anything else (a marker) is kept with its second byte.
uint32_t CopyWithoutStuffing(const uint8_t* from, const uint8_t* end) {
    uint8_t* to = ScanBuffer;
    while (from < end) {
        const auto* marker =
            static_cast<const uint8_t*>(std::memchr(from, 0xFF, static_cast<size_t>(end - from)));
        const uint8_t* runEnd = marker == nullptr ? end : marker + 1;
        std::memcpy(to, from, static_cast<size_t>(runEnd - from));
        to += runEnd - from;
        from = runEnd;
        if (marker != nullptr && from < end && *from == 0x00) {
            ++from;
        }
    }
    return static_cast<uint32_t>(to - ScanBuffer);
}

} // namespace

void CopyScan(const uint8_t* data, const uint8_t* end) {
    if (static_cast<size_t>(end - data) > CurrentDecodeLimits().maxScanBytes) {
        RecordDecodeFault(DecodeFault::ScanTooLarge);
        return;
    }
    ScanDataLength = CopyWithoutStuffing(data, end);
    std::memset(ScanBuffer + ScanDataLength, 0, ScanBufferSlack);
}
