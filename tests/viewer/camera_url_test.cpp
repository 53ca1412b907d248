// The command line with a camera URL: what the URL scanner takes apart, what it refuses, and
// what the designed options do beside a URL.
#include "viewer/camera_url.h"
#include "viewer/viewer_options.h"

#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

struct UrlCase {
    std::vector<const char*> arguments;
    char mode;
    // Empty: no camera URL taken.
    const char* address;
    const char* shown;
    const char* place;
    const char* user; // nullptr: none
    const char* password;
    const char* cameraAddress = "127.0.0.1";
    const char* certificates = "";
    bool rtsp = false;
    CameraTransport transport = CameraTransport::Either;
};

const UrlCase Cases[] = {
    {{"http://cam.local/video.cgi"},
     'h',
     "http://cam.local/video.cgi",
     "http://cam.local/video.cgi",
     "cam.local/video.cgi",
     nullptr,
     nullptr},
    {{"http://192.168.0.5:8080"},
     'h',
     "http://192.168.0.5:8080/",
     "http://192.168.0.5:8080/",
     "192.168.0.5:8080/",
     nullptr,
     nullptr},
    {{"http://[::1]:8081/stream"},
     'h',
     "http://[::1]:8081/stream",
     "http://[::1]:8081/stream",
     "[::1]:8081/stream",
     nullptr,
     nullptr},
    {{"https://cam/?action=stream"},
     'h',
     "https://cam/?action=stream",
     "https://cam/",
     "cam/",
     nullptr,
     nullptr},
    {{"http://cam?user=me&pwd=secret"},
     'h',
     "http://cam/?user=me&pwd=secret",
     "http://cam/",
     "cam/",
     nullptr,
     nullptr},
    {{"HTTP://Cam.Local:1/x#part"},
     'h',
     "http://Cam.Local:1/x",
     "http://Cam.Local:1/x",
     "Cam.Local:1/x",
     nullptr,
     nullptr},
    // Letters of the path select nothing.
    {{"http://me:p%40ss%3Aw%25@cam/s/h"},
     'h',
     "http://cam/s/h",
     "http://cam/s/h",
     "cam/s/h",
     "me",
     "p@ss:w%"},
    {{"http://admin@cam:65535/"},
     'h',
     "http://cam:65535/",
     "http://cam:65535/",
     "cam:65535/",
     "admin",
     nullptr},
    {{"http://a@b:c@d@cam/"}, 'h', "http://cam/", "http://cam/", "cam/", "a@b", "c@d"},
    {{"http://:@cam/"}, 'h', "http://cam/", "http://cam/", "cam/", "", ""},
    {{"http://one/", "http://two/"}, 'h', "http://two/", "http://two/", "two/", nullptr, nullptr},
    // The designed options beside a URL: /s still selects standard input, /a and /p still
    // set the designed camera's address, which the URL's camera does not use.
    {{"http://cam/h", "/s"}, 's', "http://cam/h", "http://cam/h", "cam/h", nullptr, nullptr},
    {{"/a10.0.0.1/p8080", "http://cam/"},
     'h',
     "http://cam/",
     "http://cam/",
     "cam/",
     nullptr,
     nullptr,
     "10.0.0.1"},
    {{"/h", "http://cam/", "/n"}, 'h', "http://cam/", "http://cam/", "cam/", nullptr, nullptr},
    // A port's leading zeros are no part of its number.
    {{"http://cam:08080/x"},
     'h',
     "http://cam:8080/x",
     "http://cam:8080/x",
     "cam:8080/x",
     nullptr,
     nullptr},
    {{"https://[::1]:000443"},
     'h',
     "https://[::1]:443/",
     "https://[::1]:443/",
     "[::1]:443/",
     nullptr,
     nullptr},
    // The file of --cacert stands apart from the argument text: its "/s" selects nothing.
    {{"--cacert", "/s/cam.pem", "http://cam/"},
     'h',
     "http://cam/",
     "http://cam/",
     "cam/",
     nullptr,
     nullptr,
     "127.0.0.1",
     "/s/cam.pem"},
    {{"--cacert"}, 'n', "", "", "", nullptr, nullptr},
    // RTSP cameras: the same parts; the query stays out of what is shown.
    {{"rtsp://cam.local/live"},
     'h',
     "rtsp://cam.local/live",
     "rtsp://cam.local/live",
     "cam.local/live",
     nullptr,
     nullptr,
     "127.0.0.1",
     "",
     true},
    {{"RTSP://ann:se%20cret@[::1]:8554/cam/realmonitor?channel=1&subtype=0"},
     'h',
     "rtsp://[::1]:8554/cam/realmonitor?channel=1&subtype=0",
     "rtsp://[::1]:8554/cam/realmonitor",
     "[::1]:8554/cam/realmonitor",
     "ann",
     "se cret",
     "127.0.0.1",
     "",
     true},
    {{"rtsp://10.0.0.9:554"},
     'h',
     "rtsp://10.0.0.9:554/",
     "rtsp://10.0.0.9:554/",
     "10.0.0.9:554/",
     nullptr,
     nullptr,
     "127.0.0.1",
     "",
     true},
    {{"--rtsp-udp", "rtsp://cam/", "--rtsp-tcp"},
     'h',
     "rtsp://cam/",
     "rtsp://cam/",
     "cam/",
     nullptr,
     nullptr,
     "127.0.0.1",
     "",
     true,
     CameraTransport::Tcp},
    {{"rtsp://cam:0/"}, 'n', "", "", "", nullptr, nullptr},
    {{"rtsps://cam/s"}, 's', "", "", "", nullptr, nullptr},
    // Not camera URLs: no effect, as an option that is not understood.
    {{"http://"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam:0/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam:65536/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam:/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam:80x/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://ca m/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam/a b"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://[::1/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://[]/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://u:%zz@cam/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://u:%00@cam/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://u:%4@cam/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://:80/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://cam:000/"}, 'n', "", "", "", nullptr, nullptr},
    // A control character in the credentials would reach the request as a line of its own.
    {{"http://ann%0d%0aX-Injected%3a%20yes:pw@host/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://ann:pw%0A@host/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://ann:pw%7f@host/"}, 'n', "", "", "", nullptr, nullptr},
    {{"http://bad:99999/s", "/h"}, 'h', "", "", "", nullptr, nullptr},
    // Not a camera URL at all: part of the argument text, where "/s" counts.
    {{"ftp://cam/s"}, 's', "", "", "", nullptr, nullptr},
};

void PrintTo(const UrlCase& url, std::ostream* stream) {
    for (const char* argument : url.arguments) {
        *stream << '"' << argument << "\" ";
    }
}

class CameraUrlTest : public testing::TestWithParam<UrlCase> {
protected:
    void SetUp() override {
        SourceMode = StartMode;
        CameraAddress = StartAddress;
        CameraUrlOption = CameraUrl{};
        RtspTransportOption = CameraTransport::Either;
    }
    static inline const char StartMode = SourceMode;
    static inline const sockaddr_in StartAddress = CameraAddress;
};

TEST_P(CameraUrlTest, TakesTheUrlApartAndLeavesTheOptionsTheirMeaning) {
    const UrlCase& url = GetParam();
    std::vector<char*> arguments = {const_cast<char*>("kelvano")};
    for (const char* argument : url.arguments) {
        arguments.push_back(const_cast<char*>(argument));
    }
    ScanCommandLine(static_cast<int>(arguments.size()), arguments.data());
    EXPECT_EQ(SourceMode, url.mode);
    EXPECT_EQ(CameraUrlOption.given, url.address[0] != '\0');
    EXPECT_STREQ(CameraUrlOption.address, url.address);
    EXPECT_STREQ(CameraUrlOption.shown, url.shown);
    EXPECT_STREQ(CameraUrlOption.place, url.place);
    EXPECT_EQ(CameraUrlOption.hasUser, url.user != nullptr);
    EXPECT_STREQ(CameraUrlOption.user, url.user ? url.user : "");
    EXPECT_EQ(CameraUrlOption.hasPassword, url.password != nullptr);
    EXPECT_STREQ(CameraUrlOption.password, url.password ? url.password : "");
    EXPECT_EQ(CameraUrlOption.rtsp, url.rtsp);
    EXPECT_EQ(RtspTransportOption, url.transport);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &CameraAddress.sin_addr, text, sizeof text), url.cameraAddress);
    EXPECT_STREQ(CameraUrlOption.certificates, url.certificates);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, CameraUrlTest, testing::ValuesIn(Cases));

// A URL not understood is told without what may be credentials or a query, and without the
// control characters that a terminal would obey.
TEST(RefusedCameraUrlTest, IsShownWithoutCredentialsQueryOrControlCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://me:secret@camera:99999/h", "http://camera:99999/h"},
        {"http://me:se/cret@camera/h", "http://camera/h"},
        {"http://me:se#cret@camera/h", "http://camera/h"},
        {"http://cam:99999/h?user=ann@home&pwd=secret", "http://cam:99999/h"},
        {"http://me:pw@cam:99999/h?user=ann@home", "http://cam:99999/h"},
        {"HTTPS://ca\x1b]0;title\x07m:0/", "HTTPS://ca?]0;title?m:0/"},
    };
    for (const auto& [argument, shown] : cases) {
        char text[LongestCameraUrl];
        ShowRefusedUrl(argument, text, sizeof text);
        EXPECT_STREQ(text, shown) << argument;
    }
}

// What is left of a URL among the process's arguments once it has been scanned.
TEST(HiddenUrlSecretsTest, OverwritesThePasswordAndTheQuery) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://ann:s%65cret@cam/video.cgi?pwd=x", "http://ann:********@cam/video.cgi?*****"},
        {"http://cam/?user=me&pwd=secret", "http://cam/?******************"},
        {"http://ann@cam/a@b", "http://ann@cam/a@b"},
        {"http://me:se/cret@camera:99999/h?x=1", "http://me:*******@camera:99999/h?***"},
        {"http://ann:secret@cam:99999/h#frag", "http://ann:******@cam:99999/h#frag"},
        {"/h/a10.0.0.1", "/h/a10.0.0.1"},
    };
    for (const auto& [argument, hidden] : cases) {
        std::string text = argument;
        HideUrlSecrets(text.data());
        EXPECT_EQ(text, hidden) << argument;
    }
}

class PasswordFileTest : public testing::Test {
protected:
    void SetUp() override { CameraUrlOption = CameraUrl{}; }
    void TearDown() override {
        CameraUrlOption = CameraUrl{};
        std::remove(path_.c_str());
    }
    const char* File(const std::string& contents) {
        std::FILE* file = std::fopen(path_.c_str(), "w");
        std::fputs(contents.c_str(), file);
        std::fclose(file);
        return path_.c_str();
    }
    void Scan(std::vector<const char*> given) {
        std::vector<char*> arguments = {const_cast<char*>("kelvano")};
        for (const char* argument : given) {
            arguments.push_back(const_cast<char*>(argument));
        }
        ScanCommandLine(static_cast<int>(arguments.size()), arguments.data());
    }
    std::string path_ = testing::TempDir() + "/kelvano-password";
};

TEST_F(PasswordFileTest, GivesTheUrlsUserTheFilesFirstLine) {
    Scan({"--password-file", File("se cret\r\nsecond line\n"), "http://ann@cam/"});
    EXPECT_TRUE(CameraUrlOption.hasPassword);
    EXPECT_STREQ(CameraUrlOption.user, "ann");
    EXPECT_STREQ(CameraUrlOption.password, "se cret");
}

TEST_F(PasswordFileTest, IsNotTakenWithoutAUserOrWithAControlCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"secret\n", "http://cam/"},
        {"sec\x1bret\n", "http://ann@cam/"},
        {"", "http://ann@cam/"},
    };
    for (const auto& [contents, url] : cases) {
        Scan({"--password-file", File(contents), url});
        EXPECT_TRUE(CameraUrlOption.given);
        EXPECT_FALSE(CameraUrlOption.hasPassword) << contents;
        EXPECT_STREQ(CameraUrlOption.password, "");
    }
}

} // namespace
