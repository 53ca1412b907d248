#pragma once

#include <cstdint>

// Marker codes, each after its 0xFF.
constexpr uint8_t MarkerTem = 0x01;
constexpr uint8_t MarkerSof0 = 0xC0;
constexpr uint8_t MarkerSof1 = 0xC1;
constexpr uint8_t MarkerDht = 0xC4;
constexpr uint8_t MarkerRst0 = 0xD0;
constexpr uint8_t MarkerSoi = 0xD8;
constexpr uint8_t MarkerEoi = 0xD9;
constexpr uint8_t MarkerSos = 0xDA;
constexpr uint8_t MarkerDqt = 0xDB;
constexpr uint8_t MarkerDri = 0xDD;
constexpr uint8_t MarkerDhp = 0xDE;

// Segment lengths and 16-bit fields are stored most significant byte first.
inline uint32_t BigEndian16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
}
