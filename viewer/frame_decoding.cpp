// SOURCE is the camera's URL as every message of a camera URL shows it, the plain camera's
// address as a URL (http://127.0.0.1:14225/), the video pipe's name or "standard input". A
// reason once told is not told again until another one has been: a camera that sends a
// damaged frame now and then says so once, not at its frame rate.
#include "viewer/frame_decoding.h"

#include "common/camera_protocol.h"
#include "jpeg/coder_state.h"
#include "jpeg/decoder/decode_fault.h"
#include "jpeg/decoder/decode_frame.h"
#include "jpeg/fallback/libjpeg_decoder.h"
#include "viewer/camera_url.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <cstdio>
#include <cstring>

namespace {

char ToldReason[256];

// The faults of a layout or size the own decoder does not take: libjpeg-turbo is asked, and
// refuses by the header a size that the bitmap does not hold. A frame with damaged data is not
// decoded again.
bool RefusedForLayout(DecodeFault fault) {
    switch (fault) {
    case DecodeFault::Progressive:
    case DecodeFault::Lossless:
    case DecodeFault::Hierarchical:
    case DecodeFault::Arithmetic:
    case DecodeFault::SamplePrecision:
    case DecodeFault::ComponentCount:
    case DecodeFault::SamplingFactors:
    case DecodeFault::SeparateScans:
    case DecodeFault::SizeOutOfRange:
        return true;
    default:
        return false;
    }
}

// The plain camera of /h /a /p, by its address and port.
void DesignedCameraName(char* name, size_t room) {
    char address[24];
    FormatCameraAddress(address, sizeof address);
    std::snprintf(name, room, "http://%s/", address);
}

void SourceName(char* name, size_t room) {
    if (SourceMode == 's') {
        std::snprintf(name, room, "standard input");
    } else if (SourceMode == 'h' && CameraUrlOption.given) {
        std::snprintf(name, room, "%s", CameraUrlOption.shown);
    } else if (SourceMode == 'h') {
        DesignedCameraName(name, room);
    } else {
        std::snprintf(name, room, "%s", VideoPipeName);
    }
}

} // namespace

void TellFrameNotShown(const char* reason) {
    if (std::strcmp(reason, ToldReason) == 0) {
        return;
    }
    std::snprintf(ToldReason, sizeof ToldReason, "%s", reason);
    char source[LongestCameraUrl];
    SourceName(source, sizeof source);
    std::fprintf(stderr, "kelvano: %s: frame not shown: %s\n", source, reason);
}

void DecodeReceivedFrame(const BYTE* start, const BYTE* end, BYTE* bitmap) {
    DecodeFrame(start, end, bitmap, PictureLayout);
    if (DecodeStatus == 1) {
        return;
    }
    if (!RefusedForLayout(DecodeFaultReason)) {
        TellFrameNotShown(DecodeFaultText(DecodeFaultReason));
        return;
    }
    // libjpeg-turbo's pictures keep the own decoder's limits for the source.
    const DecodeLimits& limits = CurrentDecodeLimits();
    if (DecodeWithLibjpeg(start, end, bitmap,
                          {limits.maxWidth, limits.maxHeight, limits.maxPixelCount},
                          PictureLayout)) {
        DecodeStatus = 1;
        return;
    }
    TellFrameNotShown(LibjpegFaultText());
}
