/*
 * Checks the JPEG files the encoder writes down to single bytes. One test walks the constant
 * header template at literal offsets and compares its quantisation and Huffman tables with those
 * the coder works from, so that a decoder reading the header rebuilds the same codes. The
 * remaining tests encode flat pictures into a temporary folder, read the files back and compare
 * them with that template, with the picture size patched in where it differs, followed by the scan
 * bytes.
 */
#include "jpeg/encoder/jfif_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpeg/block_tables.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "jpeg/table_set.h"
#include "tests/jpeg/encoder/encoder_test_support.h"

namespace {

uint32_t Big16(const BYTE* bytes) {
    return (bytes[0] << 8) | bytes[1];
}

// The segment at `offset` of the template: its marker and where its content starts and ends.
struct Segment {
    BYTE marker;
    const BYTE* content;
    uint32_t length; // of the content, without marker and length field
};

// The two length bytes of a segment count themselves but not the marker, hence the minus 2: a
// stored 16 gives 14 content bytes. The result points into the template and copies nothing. A
// wrong offset is reported by EXPECT, since ASSERT cannot be used in a function that returns a
// value.
Segment SegmentAt(uint32_t offset) {
    const BYTE* start = JpegHeaderTemplate + offset;
    EXPECT_EQ(start[0], 0xFF) << offset;
    return {start[1], start + 4, Big16(start + 2) - 2};
}

// Rebuilds the codes of a DHT table the way a decoder does and compares them with the set.
void ExpectHuffmanTable(const Segment& segment, BYTE classAndId, const TableSet& tables) {
    // A failed ASSERT leaves only this helper; the calling test goes on with the next segment.
    ASSERT_EQ(segment.marker, 0xC4);
    ASSERT_EQ(segment.content[0], classAndId);
    const bool ac = (classAndId >> 4) != 0;
    const BYTE* counts = segment.content + 1;
    const BYTE* symbol = counts + 16;
    int coded = 0;
    uint32_t code = 0;
    // Canonical codes: consecutive within a length, then shifted left by one for the next length.
    // If the only 2-bit code is 00, the 3-bit codes start at 010.
    for (int length = 1; length <= 16; ++length, code <<= 1) {
        for (int i = 0; i < counts[length - 1]; ++i, ++code, ++symbol, ++coded) {
            // The file stores an AC symbol as run in the high nibble and size in the low one,
            // while the table set is indexed the other way round: symbol 0xF0 is entry 0x0F. DC
            // symbols are plain categories and index directly.
            const int index = ac ? ((*symbol & 0x0F) << 4) | (*symbol >> 4) : *symbol;
            const uint8_t* lengths = ac ? tables.AcCodeLengths : tables.DcCodeLengths;
            const uint16_t* words = ac ? tables.AcCodeWords : tables.DcCodeWords;
            EXPECT_EQ(lengths[index], length) << std::hex << int{*symbol};
            EXPECT_EQ(words[index], code) << std::hex << int{*symbol};
        }
    }
    // The symbols must end exactly where the segment does, so each segment holds a single table.
    EXPECT_EQ(static_cast<uint32_t>(symbol - segment.content), segment.length);
    // The loop above only sees symbols the file lists. Counting the non-zero lengths in the set
    // covers the other direction.
    int tableCodes = 0;
    for (int i = 0; i < (ac ? AcSymbolCount : DcCategoryCount); ++i) {
        tableCodes += (ac ? tables.AcCodeLengths[i] : tables.DcCodeLengths[i]) != 0;
    }
    EXPECT_EQ(coded, tableCodes) << "codes the coder has but the file does not declare";
}

void ExpectQuantTable(const Segment& segment, BYTE id, const uint8_t* table) {
    ASSERT_EQ(segment.marker, 0xDB);
    ASSERT_EQ(segment.length, 65u);
    EXPECT_EQ(segment.content[0], id);
    for (int k = 0; k < 64; ++k) {
        // The file holds the table in zig-zag order, the coder's array in row order; ZigZag[k] is
        // the row-order index of the k-th zig-zag position.
        EXPECT_EQ(segment.content[1 + k], table[ZigZag[k]]) << k;
    }
}

TEST(JpegHeaderTemplate, SegmentsAndTheirContent) {
    EXPECT_EQ(Big16(JpegHeaderTemplate), 0xFFD8u);
    const Segment app0 = SegmentAt(2);
    EXPECT_EQ(app0.marker, 0xE0);
    const BYTE jfif[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    ASSERT_EQ(app0.length, sizeof jfif);
    EXPECT_EQ(0, std::memcmp(app0.content, jfif, sizeof jfif));
    const Segment comment = SegmentAt(20);
    EXPECT_EQ(comment.marker, 0xFE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment.content), comment.length),
              "Tavik Imager");
    ExpectQuantTable(SegmentAt(36), 0, LumaQuantTable);
    ExpectQuantTable(SegmentAt(105), 1, ChromaQuantTable);
    const Segment frame = SegmentAt(174);
    EXPECT_EQ(frame.marker, 0xC0);
    // The count, then identifier, sampling and quantisation table of each component. 0x21 gives
    // luminance two blocks side by side for one of each chrominance, so an MCU covers 16 x 8
    // pixels. The comparison starts at content + 5, past the precision byte and the four size
    // bytes.
    const BYTE components[] = {3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
    ASSERT_EQ(frame.length, 15u);
    EXPECT_EQ(frame.content[0], 8);
    EXPECT_EQ(0, std::memcmp(frame.content + 5, components, sizeof components));
    ExpectHuffmanTable(SegmentAt(193), 0x00, LumaTableSet);
    ExpectHuffmanTable(SegmentAt(226), 0x10, LumaTableSet);
    ExpectHuffmanTable(SegmentAt(409), 0x01, ChromaTableSet);
    ExpectHuffmanTable(SegmentAt(442), 0x11, ChromaTableSet);
    const Segment scan = SegmentAt(625);
    EXPECT_EQ(scan.marker, 0xDA);
    const BYTE scanHeader[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0};
    ASSERT_EQ(scan.length, sizeof scanHeader);
    EXPECT_EQ(0, std::memcmp(scan.content, scanHeader, sizeof scanHeader));
    // 625 + 4 + 10 = 639: the scan header is the last segment, and coded data follows it directly.
    EXPECT_EQ(625 + 4 + scan.length, JpegHeaderSize);
}

struct ExactFile {
    const char* name;
    BYTE level;
    std::vector<BYTE> scan; // coded data and the end-of-image marker
};

// The whole file of a 16 x 8 flat picture: the header with height 8 and width 16, then the scan.
TEST(WriteJpegFile, ExactFilesOfFlatPictures) {
    // Each picture is one MCU of four blocks with no AC coefficients. Grey 128 is zero after the
    // level shift, so its blocks take 6 + 6 + 4 + 4 = 20 bits, and four one bits fill the third
    // byte. Black fills 32 bits exactly; white takes 30 and two bits of padding.
    const ExactFile cases[] = {
        {"black", 0, {0xF9, 0xFE, 0x8A, 0x00, 0xFF, 0xD9}},
        {"white", 255, {0xF7, 0xFA, 0x28, 0x03, 0xFF, 0xD9}},
        {"grey", 128, {0x28, 0xA0, 0x0F, 0xFF, 0xD9}},
    };
    TemporaryFolder folder;
    for (const ExactFile& test : cases) {
        const std::string path = folder.Path(test.name);
        TestPicture picture = FlatPicture(16, 8, test.level, test.level, test.level);
        ASSERT_EQ(EncodeJpegFile(picture.pixels.data(), 16, 8, path.c_str()),
                  EncodeResult::Written);
        std::vector<BYTE> expected(JpegHeaderTemplate, JpegHeaderTemplate + JpegHeaderSize);
        // The frame content starts at 178 with the precision; height and then width follow, high
        // byte first.
        expected[179] = 0, expected[180] = 8, expected[181] = 0, expected[182] = 16;
        expected.insert(expected.end(), test.scan.begin(), test.scan.end());
        EXPECT_EQ(ReadWholeFile(path), expected) << test.name;
    }
}

TEST(WriteJpegFile, SizeFieldsFollowThePicture) {
    TemporaryFolder folder;
    const std::string path = folder.Path("vga.jpg");
    TestPicture picture = FlatPicture(640, 480, 10, 200, 30);
    ASSERT_EQ(EncodeJpegFile(picture.pixels.data(), 640, 480, path.c_str()), EncodeResult::Written);
    const std::vector<BYTE> file = ReadWholeFile(path);
    // Must stop the test on failure, because the comparisons below read the whole header from the
    // buffer.
    ASSERT_GT(file.size(), JpegHeaderSize);
    const BYTE size[] = {0x01, 0xE0, 0x02, 0x80}; // 480 and 640, as the template is stored
    EXPECT_EQ(0, std::memcmp(file.data() + 179, size, sizeof size));
    EXPECT_EQ(0, std::memcmp(file.data(), JpegHeaderTemplate, JpegHeaderSize));
}

// The old file is far longer than the new one, so leftover bytes would show in the size: 639
// header bytes and 6 scan bytes make 645, with the end-of-image marker last.
TEST(WriteJpegFile, ReplacesAndCutsAnExistingFile) {
    TemporaryFolder folder;
    const std::string path = folder.Path("kelvano.jpg");
    WriteWholeFile(path, std::vector<BYTE>(100000, 0x55));
    TestPicture picture = FlatPicture(16, 8, 0, 0, 0);
    ASSERT_EQ(EncodeJpegFile(picture.pixels.data(), 16, 8, path.c_str()), EncodeResult::Written);
    const std::vector<BYTE> file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 645u);
    EXPECT_EQ(file[643], 0xFF);
    EXPECT_EQ(file[644], 0xD9);
}

// The parent folder does not exist; the encoder has to report that and not create the path.
TEST(WriteJpegFile, FileThatCannotBeCreated) {
    TemporaryFolder folder;
    const std::string path = folder.Path("no-such-folder/kelvano.jpg");
    TestPicture picture = FlatPicture(16, 8, 0, 0, 0);
    EXPECT_EQ(EncodeJpegFile(picture.pixels.data(), 16, 8, path.c_str()), EncodeResult::OpenFailed);
    EXPECT_FALSE(FileExists(path));
}

} // namespace
