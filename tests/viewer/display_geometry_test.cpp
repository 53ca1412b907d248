// The frame window's size and place around a picture, and the error box's hexadecimal prefix.
#include "viewer/display_window.h"
#include "viewer/viewer_state.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct PlacementCase {
    ULONG pictureWidth, pictureHeight;
    FrameMetrics metrics;
    FramePlacement expected;
};

const PlacementCase PlacementCases[] = {
    // The window manager draws the frame: only the menu bar adds to the client.
    {320, 240, {1280, 1024, 0, 0, 0, 25}, {480, 379, 320, 265}},
    {640, 480, {1280, 1024, 0, 0, 0, 25}, {320, 259, 640, 505}},
    // Frames and title bar of their own.
    {320, 240, {1024, 768, 4, 3, 20, 18}, {348, 242, 328, 284}},
    // Wider and higher than the screen: the window sticks out on both sides equally, an odd
    // difference rounding down.
    {1920, 1080, {1024, 768, 0, 0, 0, 25}, {-448, -169, 1920, 1105}},
    {1920, 1080, {1023, 767, 0, 0, 0, 25}, {-449, -169, 1920, 1105}},
};

void PrintTo(const PlacementCase& placement, std::ostream* stream) {
    *stream << placement.pictureWidth << "x" << placement.pictureHeight;
}

void ExpectPlacement(const FramePlacement& result, const FramePlacement& expected) {
    EXPECT_EQ(result.x, expected.x);
    EXPECT_EQ(result.y, expected.y);
    EXPECT_EQ(result.width, expected.width);
    EXPECT_EQ(result.height, expected.height);
}

class CentreFrameTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(CentreFrameTest, SizesTheFrameAroundThePictureAndCentresIt) {
    const PlacementCase& placement = GetParam();
    ExpectPlacement(CentreFrame(placement.pictureWidth, placement.pictureHeight, placement.metrics),
                    placement.expected);
}

std::string CaseName(const testing::TestParamInfo<PlacementCase>& info) {
    const PlacementCase& placement = info.param;
    return std::to_string(placement.pictureWidth) + "x" + std::to_string(placement.pictureHeight) +
           "_on_" + std::to_string(placement.metrics.screenWidth) + "x" +
           std::to_string(placement.metrics.screenHeight) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Pictures, CentreFrameTest, testing::ValuesIn(PlacementCases), CaseName);

// A new picture size: the window around the picture when it fits the screen, else around the
// largest client of the picture's aspect that fits, centred all the same.
const PlacementCase FitCases[] = {
    {320, 240, {1280, 1024, 0, 0, 0, 25}, {480, 379, 320, 265}},
    // A 1080p camera on a 1080p screen: the menu bar takes 25 rows, so the height sets the scale.
    {1920, 1080, {1920, 1080, 0, 0, 0, 25}, {22, 0, 1875, 1080}},
    {4096, 2160, {1920, 1080, 0, 0, 0, 25}, {0, 21, 1920, 1037}},
    {2592, 1944, {1280, 1024, 0, 0, 0, 25}, {0, 19, 1280, 985}},
    {1920, 1080, {1024, 768, 4, 3, 20, 18}, {0, 76, 1024, 615}},
    {640, 2000, {1280, 1024, 0, 0, 0, 25}, {480, 0, 319, 1024}},
};

class PlaceFrameTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceFrameTest, FitsTheWindowToTheScreenWithThePicturesAspect) {
    const PlacementCase& placement = GetParam();
    ExpectPlacement(PlaceFrame(placement.pictureWidth, placement.pictureHeight, placement.metrics),
                    placement.expected);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PlaceFrameTest, testing::ValuesIn(FitCases), CaseName);

TEST(FormatHexPrefixTest, WritesElevenCharactersAndNothingMore) {
    const std::pair<ULONG, const char*> cases[] = {
        {0, "[00000000] "}, {0x1D3F, "[00001D3F] "}, {0xFEDCBA98, "[FEDCBA98] "}};
    for (const auto& [value, text] : cases) {
        std::fill(std::begin(MessageText), std::end(MessageText), 'x');
        FormatHexPrefix(value);
        EXPECT_EQ(std::string(MessageText, 12), std::string(text) + "x");
    }
}

} // namespace
