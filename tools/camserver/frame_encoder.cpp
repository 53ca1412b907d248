/*
 * Turns RGB pictures into JPEG bytes with one TurboJPEG handle and one output buffer, both set up
 * once by Open and reused for each frame. Open must succeed before Encode is called, and since
 * Encode writes to that shared buffer, one encoder can serve only one caller at a time.
 */
#include "tools/camserver/frame_encoder.h"

#include <cstdlib>
#include <turbojpeg.h>

FrameEncoder::~FrameEncoder() {
    if (handle_ != nullptr) {
        tjDestroy(handle_);
    }
    tjFree(buffer_);
}

bool FrameEncoder::Open(std::string* error) {
    // These variables would make TurboJPEG write optimised tables, restarts, arithmetic or
    // progressive coding; the frames must stay in the one layout clients are built for.
    for (const char* name : {"TJ_OPTIMIZE", "TJ_RESTART", "TJ_ARITHMETIC", "TJ_PROGRESSIVE"}) {
        unsetenv(name);
    }
    handle_ = tjInitCompress();
    // The worst case for a 1920x1080 picture at 4:2:2. Encode forbids TurboJPEG to grow the
    // buffer, so larger pictures would need more room here.
    capacity_ = tjBufSize(1920, 1080, TJSAMP_422);
    buffer_ = tjAlloc(static_cast<int>(capacity_));
    if (handle_ == nullptr || buffer_ == nullptr) {
        *error = "cannot set up the JPEG encoder";
        return false;
    }
    return true;
}

bool FrameEncoder::Encode(FrameSize size, const uint8_t* rgb, uint32_t quality,
                          std::vector<uint8_t>* jpeg, std::string* error) {
    // Goes in as the room available and comes back as the size of the JPEG.
    unsigned long length = capacity_;
    int result = tjCompress2(handle_, rgb, static_cast<int>(size.width), 0,
                             static_cast<int>(size.height), TJPF_RGB, &buffer_, &length, TJSAMP_422,
                             static_cast<int>(quality), TJFLAG_NOREALLOC);
    if (result != 0) {
        *error = std::string("JPEG compression failed: ") + tjGetErrorStr2(handle_);
        return false;
    }
    jpeg->assign(buffer_, buffer_ + length);
    return true;
}
