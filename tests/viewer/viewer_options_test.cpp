// ScanViewerOptions over the argument texts a user may type.
#include "viewer/viewer_options.h"

#include <arpa/inet.h>
#include <cctype>
#include <gtest/gtest.h>
#include <string>

namespace {

// An argument text and the settings expected once it is scanned, with the port in host byte order.
struct OptionCase {
    const char* text;
    char mode;
    const char* address;
    uint16_t port;
};

// The first row gives the start values, which also stand wherever a text sets nothing. Of repeated
// options the last valid one wins, and a rejected value keeps the earlier one: "/p8080/p80" stays
// at 8080. Ports are taken from 1024 to 65535, but 4294968320 is 2^32 + 1024 and passes as 1024
// because the number wraps at 32 bits.
const OptionCase Cases[] = {
    {"", 'n', "127.0.0.1", 14225},
    {"/h/a192.168.0.5/p8080", 'h', "192.168.0.5", 8080},
    {"/s /h", 'h', "127.0.0.1", 14225},
    {"/h /s", 's', "127.0.0.1", 14225},
    {"/H", 'n', "127.0.0.1", 14225},
    {"/h/n", 'h', "127.0.0.1", 14225},
    {"/a10.0.0.256", 'n', "127.0.0.1", 14225},
    {"/a10.0.0", 'n', "127.0.0.1", 14225},
    {"/a10.0.0.256/h", 'h', "127.0.0.1", 14225},
    {"/a10.0.0/p2000", 'n', "127.0.0.1", 2000},
    {"/a.1.2.3", 'n', "0.1.2.3", 14225},
    {"/a1.2.3.4.5", 'n', "1.2.3.4", 14225},
    {"/a1.2.3.4/a5.6.7.8", 'n', "5.6.7.8", 14225},
    {"/a1.2.3.4x/h", 'h', "1.2.3.4", 14225},
    {"/a1..3.4", 'n', "1.0.3.4", 14225},
    {"/a1,2.3.4", 'n', "127.0.0.1", 14225},
    {"/p1023", 'n', "127.0.0.1", 14225},
    {"/p65536", 'n', "127.0.0.1", 14225},
    {"/p", 'n', "127.0.0.1", 14225},
    {"/p1024", 'n', "127.0.0.1", 1024},
    {"/p65535", 'n', "127.0.0.1", 65535},
    {"/p01024", 'n', "127.0.0.1", 1024},
    {"/p4294968320", 'n', "127.0.0.1", 1024},
    {"/p8080/p80", 'n', "127.0.0.1", 8080},
    {"x/h", 'h', "127.0.0.1", 14225},
    {"word/sword", 's', "127.0.0.1", 14225},
    {"//h", 'h', "127.0.0.1", 14225},
    {"/", 'n', "127.0.0.1", 14225},
    {"h s /x /", 'n', "127.0.0.1", 14225},
};

// GoogleTest finds this by its name and parameter type and prints a failing case by its text
// instead of its raw bytes.
void PrintTo(const OptionCase& option, std::ostream* stream) {
    *stream << '"' << option.text << '"';
}

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
}

class ScanViewerOptionsTest : public testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override {
        // The scan writes to globals and leaves alone what the text doesn't name, so without this
        // reset one case would inherit the settings of the case before.
        SourceMode = StartMode;
        CameraAddress = StartAddress;
    }
    // The values before any scan, as the program starts with them.
    static inline const char StartMode = SourceMode;
    static inline const sockaddr_in StartAddress = CameraAddress;
};

TEST_P(ScanViewerOptionsTest, SetsModeAddressAndPort) {
    const OptionCase& option = GetParam();
    ScanViewerOptions(option.text);
    EXPECT_EQ(SourceMode, option.mode);
    EXPECT_EQ(AddressText(CameraAddress), option.address);
    // The port is stored in network byte order; unconverted, 8080 (0x1F90) would read as 0x901F on
    // a little-endian machine.
    EXPECT_EQ(ntohs(CameraAddress.sin_port), option.port);
    EXPECT_EQ(CameraAddress.sin_family, AF_INET);
}

// Test names after the text: letters and digits kept, everything else "_".
std::string CaseName(const testing::TestParamInfo<OptionCase>& info) {
    // The index keeps names unique where different texts turn into the same characters: "/h/n", at
    // index 5, becomes "5__h_n".
    std::string name = std::to_string(info.index) + "_";
    for (const char* character = info.param.text; *character != '\0'; ++character) {
        // The cast is needed because isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(*character)) ? *character : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(ArgumentTexts, ScanViewerOptionsTest, testing::ValuesIn(Cases), CaseName);

} // namespace
