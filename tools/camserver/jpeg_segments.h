// The few edits the server makes to JPEG images, on the codec's image walker: cutting a file of
// concatenated frames, stripping the Huffman tables, damaging the scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FrameSpan {
    size_t offset;
    size_t length;
};

// The whole images (FF D8 to FF D9) in a file of concatenated frames; bytes between them and
// images that are cut short are passed over.
std::vector<FrameSpan> SplitConcatenatedJpeg(const uint8_t* data, size_t size);
// Removes every DHT segment; an image that does not walk cleanly is left as it is.
void StripHuffmanTables(std::vector<uint8_t>* jpeg);
// Changes bytes in the middle third of the entropy-coded data without creating or removing a
// marker or a stuffed byte, so the image keeps its length and structure but decodes wrongly.
void DamageEntropyData(std::vector<uint8_t>* jpeg);
