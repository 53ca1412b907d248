/*
 * Loads a file in one read after checking its size, so that an oversized file is refused before
 * any memory is taken for it.
 */
#include "tools/camserver/read_file.h"

#include <filesystem>
#include <fstream>

namespace {

// Frames and WAV files above this size are refused rather than read into memory.
constexpr std::uintmax_t kLargestFile = 256u << 20;

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code failure;
    std::uintmax_t size = std::filesystem::file_size(path, failure);
    if (failure) {
        *error = "cannot read " + path + ": " + failure.message();
        return false;
    }
    if (size == 0 || size > kLargestFile) {
        *error = path + (size == 0 ? " is empty" : " is larger than 256 MiB");
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    std::ifstream file(path, std::ios::binary);
    // The read asks for exactly the size measured above, so a file that has shrunk since then
    // fails here, with `bytes` already resized.
    if (!file.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size))) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}
