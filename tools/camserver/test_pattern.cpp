/*
 * Paints one numbered frame of a test picture into an RGB buffer that the caller owns. The bars
 * take the upper two thirds, the grey ramp takes the rest, and the counter goes on last because
 * its black box overwrites part of the bars. Canvas ties the buffer to its size, and the drawing
 * functions write through it. Nothing is kept between calls, so the picture depends on the size
 * and the frame number alone.
 */
#include "tools/camserver/test_pattern.h"

#include <algorithm>

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

// The eight bars of a test card, left to right.
constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// 5 x 7 digits, one byte per row, the leftmost column in bit 4.
constexpr uint8_t kDigitFont[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};

constexpr uint32_t kGlyphWidth = 5;
constexpr uint32_t kGlyphHeight = 7;
constexpr uint32_t kCellWidth = kGlyphWidth + 1; // one column of space between digits
constexpr uint32_t kMinimumDigits = 6;

class Canvas {
public:
    // Borrows the buffer, which must hold width x height x 3 bytes for as long as the canvas is
    // used.
    Canvas(FrameSize size, uint8_t* rgb) : size_(size), rgb_(rgb) {}

    // Clipped to the picture, so the smallest sizes simply show part of the counter.
    void Fill(uint32_t left, uint32_t top, uint32_t width, uint32_t height, Rgb colour) {
        uint32_t right = std::min(size_.width, left + width);
        uint32_t bottom = std::min(size_.height, top + height);
        for (uint32_t y = top; y < bottom; ++y) {
            for (uint32_t x = left; x < right; ++x) {
                Put(x, y, colour);
            }
        }
    }

    // Not clipped, unlike Fill: the caller must keep x and y inside the picture.
    void Put(uint32_t x, uint32_t y, Rgb colour) {
        uint8_t* pixel = rgb_ + (static_cast<size_t>(y) * size_.width + x) * 3;
        pixel[0] = colour.red;
        pixel[1] = colour.green;
        pixel[2] = colour.blue;
    }

    // Copies row `row` over every row below it.
    void RepeatRowDown(uint32_t row) {
        size_t rowBytes = static_cast<size_t>(size_.width) * 3;
        const uint8_t* source = rgb_ + row * rowBytes;
        for (uint32_t y = row + 1; y < size_.height; ++y) {
            std::copy(source, source + rowBytes, rgb_ + y * rowBytes);
        }
    }

    FrameSize Size() const { return size_; }

private:
    FrameSize size_;
    uint8_t* rgb_;
};

void DrawBars(Canvas& canvas, uint32_t height) {
    uint32_t width = canvas.Size().width;
    for (uint32_t bar = 0; bar < 8; ++bar) {
        // Multiplying before dividing makes each bar end where the next begins, with no gap at odd
        // widths: at width 100 the edges are 0, 12, 25, 37, 50, 62, 75, 87 and 100.
        uint32_t left = width * bar / 8;
        uint32_t right = width * (bar + 1) / 8;
        canvas.Fill(left, 0, right - left, height, kBars[bar]);
    }
}

// A grey ramp from black to white across the width, scrolling left by 1/64 of the width
// per frame.
void DrawRamp(Canvas& canvas, uint32_t top, uint32_t frameNumber) {
    FrameSize size = canvas.Size();
    // 64 bits, since a high frame number times the step can pass 32 bits. The step is at least 1,
    // so pictures narrower than 64 pixels move too.
    uint64_t shift = static_cast<uint64_t>(frameNumber) * std::max(1u, size.width / 64);
    for (uint32_t x = 0; x < size.width; ++x) {
        uint64_t phase = (x + shift) % size.width;
        // The phase stays below the width, so the level stays below 256. At width 640, frame 1
        // shifts by 10 and the leftmost pixel gets 10 * 256 / 640 = 4.
        uint8_t level = static_cast<uint8_t>(phase * 256 / size.width);
        canvas.Put(x, top, {level, level, level});
    }
    canvas.RepeatRowDown(top);
}

void DrawDigit(Canvas& canvas, uint32_t left, uint32_t top, uint32_t scale, int digit) {
    for (uint32_t row = 0; row < kGlyphHeight; ++row) {
        for (uint32_t column = 0; column < kGlyphWidth; ++column) {
            // Column 0 tests bit 4. The top row of digit 1 is 0x04, which equals 0x10 >> 2, so
            // only column 2 is filled.
            if (kDigitFont[digit][row] & (0x10 >> column)) {
                canvas.Fill(left + column * scale, top + row * scale, scale, scale,
                            {255, 255, 255});
            }
        }
    }
}

// White digits on a black box, centred on the bars.
void DrawCounter(Canvas& canvas, uint32_t barsHeight, uint32_t frameNumber) {
    char digits[16];
    uint32_t count = 0;
    // Stores the lowest digit first, as values 0 to 9 and not as characters, and pads with zeros:
    // 42 becomes 2, 4, 0, 0, 0, 0. A 32-bit number has at most ten digits, so the array is large
    // enough.
    for (uint32_t rest = frameNumber; rest != 0 || count < kMinimumDigits; rest /= 10) {
        digits[count++] = static_cast<char>(rest % 10);
    }
    FrameSize size = canvas.Size();
    // At 640 x 480 the scale is min(12, 13) = 12, so six digits give a box of 444 x 108 pixels at
    // left 98, top 106.
    uint32_t scale = std::max(1u, std::min(size.height / 40, size.width / 48));
    uint32_t boxWidth = (count * kCellWidth + 1) * scale;
    uint32_t boxHeight = (kGlyphHeight + 2) * scale;
    uint32_t left = size.width > boxWidth ? (size.width - boxWidth) / 2 : 0;
    uint32_t top = barsHeight > boxHeight ? (barsHeight - boxHeight) / 2 : 0;
    canvas.Fill(left, top, boxWidth, boxHeight, {0, 0, 0});
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t x = left + (1 + index * kCellWidth) * scale;
        // Reads the digits from the back, which puts the highest one on the left.
        DrawDigit(canvas, x, top + scale, scale, digits[count - 1 - index]);
    }
}

} // namespace

void DrawTestPattern(FrameSize size, uint32_t frameNumber, uint8_t* rgb) {
    Canvas canvas(size, rgb);
    // For a height of at least 1 this is a row inside the picture, which DrawRamp needs for its
    // unclipped first row.
    uint32_t barsHeight = size.height * 2 / 3;
    DrawBars(canvas, barsHeight);
    DrawRamp(canvas, barsHeight, frameNumber);
    DrawCounter(canvas, barsHeight, frameNumber);
}
