/*
 * Storage for the coders' shared state, all zero until first written.
 */
#include "jpeg/coder_state.h"

alignas(64) int32_t BlockBuffer[256];
EntropyCoderState EntropyState;
uint32_t RestartInterval;
uint32_t RestartCountdown;
uint8_t DecodeStatus;
alignas(64) uint8_t ScanBuffer[ScanBufferSize + ScanBufferSlack];
