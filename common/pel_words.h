// Blue, green, red triples spread into the 32-bit words of a screen's picture: in memory B, G, R
// and an unused 0 byte, the word 0x00RRGGBB.
#pragma once
#include <cstdint>

// `width` pels from `triples` into `words`. The words may bypass the cache (a picture is far
// larger than it, and what reads it next is the X server or a later paint), so a run of rows
// ends with FinishPelWords before anything else reads them.
extern void (*const SpreadPelsIntoWords)(const uint8_t* triples, uint32_t* words, long width);
void FinishPelWords();
