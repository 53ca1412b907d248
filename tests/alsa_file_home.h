// A temporary HOME whose .asoundrc sends the ALSA PCMs ampmix00 and ampmix03 to raw files
// (the `file` plugin with a `null` slave), so that tests read what reached the device.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class AlsaFileHome {
public:
    // Must be made before the first ALSA call of the process (ALSA reads its configuration once).
    AlsaFileHome() {
        char pattern[] = "/tmp/kel-alsa-XXXXXX";
        folder_ = mkdtemp(pattern);
        std::ofstream config(folder_ / ".asoundrc");
        for (const char* name : {"ampmix00", "ampmix03"}) {
            config << "pcm." << name << " { type file slave.pcm \"null\" file \""
                   << (folder_ / name).string() << ".raw\" format \"raw\" }\n";
        }
        setenv("HOME", folder_.c_str(), 1);
    }
    ~AlsaFileHome() { std::filesystem::remove_all(folder_); }

    // The bytes that reached the PCM `name` (the plugin may pad the last period with silence).
    std::vector<unsigned char> Played(const char* name) const {
        std::ifstream file(folder_ / (std::string(name) + ".raw"), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};
