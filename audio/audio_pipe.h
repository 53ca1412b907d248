// The camera server's audio pipe: opened once, read to the end of the stream.
#pragma once
#include "os2/os2types.h"

// Opens "\PIPE\Tepora\Audio" into AudioPipe, reporting a failing code.
APIRET OpenAudioPipe();
// Reads until `length` bytes have come, the stream has ended or a read fails: a pipe may hand
// over a block the server wrote at once in several parts. `*count` is the bytes that came.
APIRET ReadAudioPipe(void* buffer, ULONG length, ULONG* count);
// Prints " closing audio input pipe", closes AudioPipe and reports a failing close.
void CloseAudioPipe();
// The way out when the header search fails: closes the pipe, prints "stopped." and ends.
[[noreturn]] void ClosePipeAndStop();
