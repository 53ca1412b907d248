/*
 * Makes test frames and reference pictures by running cjpeg, djpeg or another command through the
 * shell. Pictures and frames pass to and from the two tools as files in one temporary folder,
 * created at first use and removed at program exit. The file names are fixed, so each call
 * overwrites the files of the one before. A failing command shows as an empty vector or as decoded
 * left false.
 */
#include "tests/jpeg/cjpeg_frames.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A folder of the test's own for the tools' files, removed when the test ends.
char FolderName[] = "/tmp/cjpeg-frames-XXXXXX";

void RemoveFolder() {
    std::filesystem::remove_all(FolderName);
}

std::string Folder() {
    // Runs once: mkdtemp writes the real name over the X's in FolderName, which is the name
    // RemoveFolder later deletes.
    static const bool made = mkdtemp(FolderName) != nullptr && std::atexit(RemoveFolder) == 0;
    return made ? FolderName : "/tmp";
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> PicturePpm(int width, int height) {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> ppm(header.begin(), header.end());
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245 + 12345;
            const bool edge = (x / 24 + y / 16) % 3 == 0;
            ppm.push_back(uint8_t(x * 255 / width));
            ppm.push_back(uint8_t(edge ? 230 : y * 255 / height));
            // At most 127 + 100 = 227, so the sum fits a byte. The noise starts from a fixed seed,
            // so equal sizes give equal pictures.
            ppm.push_back(uint8_t((noise >> 24) / 2 + (edge ? 100 : 20)));
        }
    }
    return ppm;
}

} // namespace

std::string ScratchFile(const std::string& name) {
    return Folder() + "/" + name;
}

std::vector<uint8_t> CjpegFrame(int width, int height, const std::string& options) {
    const std::string picture = Folder() + "/picture.ppm", frame = Folder() + "/frame.jpg";
    WriteBytes(picture, PicturePpm(width, height));
    const std::string command = "cjpeg " + options + " -outfile '" + frame + "' '" + picture + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return ReadBytes(frame);
}

std::vector<uint8_t> CommandOutput(const std::string& command) {
    std::vector<uint8_t> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        uint8_t block[65536];
        size_t count;
        while ((count = std::fread(block, 1, sizeof block, pipe)) > 0) {
            bytes.insert(bytes.end(), block, block + count);
        }
        // Output of a command that ends with an error may be cut short, so it is dropped whole.
        if (pclose(pipe) != 0) {
            bytes.clear();
        }
    }
    return bytes;
}

DjpegPicture DjpegDecode(const std::vector<uint8_t>& frame) {
    const std::string input = Folder() + "/decode.jpg", output = Folder() + "/decode.ppm";
    WriteBytes(input, frame);
    DjpegPicture picture{false, 0, 0, {}};
    const std::string command = "djpeg -rgb -ppm -outfile '" + output + "' '" + input + "'";
    if (std::system(command.c_str()) != 0) {
        return picture;
    }
    std::vector<uint8_t> ppm = ReadBytes(output);
    int maximum = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(ppm.data()), "P6 %d %d %d%n", &picture.width,
                    &picture.height, &maximum, &consumed) != 3 ||
        maximum != 255) {
        return picture;
    }
    // The count from %n ends behind the maximum, and one more byte separates it from the pixels:
    // for "P6\n16 8\n255\n" it is 11, so pixels start at 12.
    const size_t rowBytes = size_t(picture.width) * 3, first = size_t(consumed) + 1;
    if (ppm.size() != first + rowBytes * picture.height) {
        return picture;
    }
    picture.pixels.resize(rowBytes * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* rgb = &ppm[first + rowBytes * y];
        // Turns the picture upside down: with 8 rows, the file's row 0 goes to row 7.
        uint8_t* bgr = &picture.pixels[rowBytes * (picture.height - 1 - y)];
        for (size_t x = 0; x < rowBytes; x += 3) {
            bgr[x] = rgb[x + 2];
            bgr[x + 1] = rgb[x + 1];
            bgr[x + 2] = rgb[x];
        }
    }
    picture.decoded = true;
    return picture;
}

std::vector<uint8_t> WithFrameHeaderByte(std::vector<uint8_t> frame, size_t offset, uint8_t value) {
    // Segment by segment from the one behind the start of image.
    for (size_t at = 2; at + 4 <= frame.size() && frame[at] == 0xFF;) {
        const uint8_t marker = frame[at + 1];
        // C4, C8 and CC lie among the SOF markers but start no frame header.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            frame[at + offset] = value;
            break;
        }
        // The length counts its own two bytes but not the marker's: 00 43 moves on by 2 + 67 = 69.
        at += 2 + (size_t(frame[at + 2]) << 8 | frame[at + 3]);
    }
    return frame;
}
