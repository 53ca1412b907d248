// Frames that libjpeg-turbo makes, for the tests that decode real encoder output.
#pragma once
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

// A synthetic picture (smooth areas, edges and noise) compressed by tjCompress2 with its
// standard tables, in the given subsampling (TJSAMP_422 is the designed layout).
std::vector<uint8_t> CompressedFrame(int width, int height, int quality, uint32_t seed,
                                     int subsampling = TJSAMP_422);

// The frame with every header segment of one marker (DQT, DHT) taken out.
std::vector<uint8_t> WithoutSegments(const std::vector<uint8_t>& frame, uint8_t marker);
