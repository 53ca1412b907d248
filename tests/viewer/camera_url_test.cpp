// The command line with a camera URL: what the URL scanner takes apart, what it refuses, and
// what the designed options do beside a URL.
#include "viewer/camera_url.h"
#include "viewer/viewer_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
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
    bool rtsp = false;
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
    // RTSP cameras: the same parts; the query stays out of what is shown.
    {{"rtsp://cam.local/live"},
     'h',
     "rtsp://cam.local/live",
     "rtsp://cam.local/live",
     "cam.local/live",
     nullptr,
     nullptr,
     "127.0.0.1",
     true},
    {{"RTSP://ann:se%20cret@[::1]:8554/cam/realmonitor?channel=1&subtype=0"},
     'h',
     "rtsp://[::1]:8554/cam/realmonitor?channel=1&subtype=0",
     "rtsp://[::1]:8554/cam/realmonitor",
     "[::1]:8554/cam/realmonitor",
     "ann",
     "se cret",
     "127.0.0.1",
     true},
    {{"rtsp://10.0.0.9:554"},
     'h',
     "rtsp://10.0.0.9:554/",
     "rtsp://10.0.0.9:554/",
     "10.0.0.9:554/",
     nullptr,
     nullptr,
     "127.0.0.1",
     true},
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
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &CameraAddress.sin_addr, text, sizeof text), url.cameraAddress);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, CameraUrlTest, testing::ValuesIn(Cases));

} // namespace
