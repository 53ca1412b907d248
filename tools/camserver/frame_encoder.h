// Compresses pattern pictures with libjpeg-turbo (TurboJPEG): baseline, 4:2:2, the standard
// Huffman tables, so that clients meet an encoder they did not write.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/camserver/options.h"

class FrameEncoder {
public:
    FrameEncoder() = default;
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;
    ~FrameEncoder();

    bool Open(std::string* error);
    // Compresses `rgb` (3 bytes per pixel, top row first) into `jpeg`.
    bool Encode(FrameSize size, const uint8_t* rgb, uint32_t quality, std::vector<uint8_t>* jpeg,
                std::string* error);

private:
    void* handle_ = nullptr;
    unsigned char* buffer_ = nullptr;
    unsigned long capacity_ = 0;
};
