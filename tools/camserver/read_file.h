// Reading a whole input file (a frame, a file of frames, a WAV file) at start-up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads the file into `bytes`; refuses an empty file and one above 256 MiB with a message.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
