// The frame receiver against a scripted source: how it cuts the stream into frames, what it
// decodes (with the real decoder) and shows, and when it gives a frame or the source up.
#include "tests/viewer/scripted_source.h"

#include "viewer/frame_receiver.h"
#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace {

using Script = std::vector<std::vector<std::string>>;
using EventList = std::vector<std::string>;

// A baseline 4:2:2 frame with the standard Huffman tables, as a camera sends it.
std::string EncodeFrame(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t index = 0; index < pixels.size(); ++index) {
        pixels[index] = static_cast<unsigned char>(index * 7);
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(compressor, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                          TJSAMP_422, 85, 0),
              0);
    std::string frame(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return frame;
}

// Bytes 0 to 61 of the part header, then the length text and CR LF CR LF.
std::string PartHeader(const std::string& length) {
    return "\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\nContent-Length:   " + length +
           "\r\n\r\n";
}

std::string Part(const std::string& data) {
    return PartHeader(std::to_string(data.size())) + data;
}

const std::string Small = EncodeFrame(16, 8);
const std::string Wide = EncodeFrame(48, 8);
const std::string Large = EncodeFrame(32, 16);

class FrameReceiverTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PartHeader("1").size(), 67u);
        Events.clear();
        LastTestshot.clear();
        ReadOutsideBuffer = false;
        PendingCommand = 0;
        SourceMode = 's';
    }
    void TearDown() override { EXPECT_FALSE(ReadOutsideBuffer); }

    EventList Play(const Script& connections, size_t readLimit = 1 << 20,
                   PartCut cut = PartCut::Designed) {
        PlayScript(SourceScript{connections, readLimit, "", cut});
        return Events;
    }
};

TEST_F(FrameReceiverTest, CutsFramesWhateverTheReadSizes) {
    const std::string stream = Part(Small) + Part(Large) + Part(Wide);
    for (size_t readLimit :
         {size_t{1}, size_t{2}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}}) {
        Events.clear();
        EXPECT_EQ(Play({{stream}}, readLimit),
                  (EventList{"connect", "show 16x8", "show 32x16", "show 48x8", "lost"}))
            << "reads of at most " << readLimit << " bytes";
    }
}

TEST_F(FrameReceiverTest, EndOfStandardInputEndsTheReceiver) {
    EXPECT_EQ(Play({{}, {Part(Small)}}), (EventList{"connect", "lost"}));
}

TEST_F(FrameReceiverTest, NoLengthReconnectsThePipeAndEndsStandardInput) {
    for (const std::string& length : {std::string("0"), std::string("x12")}) {
        const std::string noFrame = PartHeader(length) + Small;
        SourceMode = 'n';
        Events.clear();
        EXPECT_EQ(Play({{noFrame}, {Part(Small)}}),
                  (EventList{"connect", "lost", "connect", "show 16x8", "lost", "connect"}))
            << "length " << length;
        SourceMode = 's';
        Events.clear();
        EXPECT_EQ(Play({{noFrame + Part(Small)}}), (EventList{"connect", "lost"}))
            << "length " << length;
    }
}

TEST_F(FrameReceiverTest, CameraConnectionIsMadeAgainWhenLost) {
    SourceMode = 'h';
    EXPECT_EQ(
        Play({{Part(Small), Part(Wide).substr(0, 100)}, {Part(Large)}}),
        (EventList{"connect", "show 16x8", "lost", "connect", "show 32x16", "lost", "connect"}));
}

// Reads of 4,096 bytes stop after 506 of them, past the last fill a read may start at.
TEST_F(FrameReceiverTest, OversizeFrameIsGivenUpWithTheSourceKept) {
    const std::string givenUp(506 * 4096, '\0');
    EXPECT_EQ(Play({{PartHeader("3000000") + givenUp + Part(Small)}}, 4096),
              (EventList{"connect", "show 16x8", "lost"}));
}

// The rest of the frame is then taken for a part header, whose byte 62 holds no number: the
// pipe is opened again and the frames come in step.
TEST_F(FrameReceiverTest, RestOfAnOversizeFrameIsReadAsAPartHeader) {
    SourceMode = 'n';
    const std::string rest(3000000 - 506 * 4096, 'z');
    EXPECT_EQ(Play({{PartHeader("3000000") + std::string(506 * 4096, 'y') + rest + Part(Small)},
                    {Part(Wide)}},
                   4096),
              (EventList{"connect", "lost", "connect", "show 48x8", "lost", "connect"}));
}

TEST_F(FrameReceiverTest, BytesAfterTheEndMarkerDropTheFrameUndecoded) {
    EXPECT_EQ(Play({{Part(Small + "\r\n") + Part(Wide)}}),
              (EventList{"connect", "show 48x8", "lost"}));
}

TEST_F(FrameReceiverTest, FramesWithoutMarkersOrThatFailToDecodeAreDropped) {
    std::string progressive = Small;
    progressive[progressive.find("\xFF\xC0") + 1] = '\xC2'; // a frame this decoder does not take
    EXPECT_EQ(Play({{Part("no JPEG at all") + Part(progressive) + Part("\xFF\xD8\xFF\xD9") +
                     Part(Small)}}),
              (EventList{"connect", "show 16x8", "lost"}));
}

// The first read gets 64 bytes, every further one a single byte: the search gives up when
// the fill has passed 2,073,536.
TEST_F(FrameReceiverTest, PartHeaderWithoutItsEndIsDroppedWithTheSourceKept) {
    EXPECT_EQ(Play({{std::string(2073537, 'x') + Part(Small)}}),
              (EventList{"connect", "show 16x8", "lost"}));
}

// JPEG data of digits fills the whole buffer; a part header of only CR LF CR LF then leaves
// digits from byte 62 to the buffer's end, which the length must not be read past.
TEST_F(FrameReceiverTest, StaleLengthDigitsStopAtTheEndOfTheBuffer) {
    EXPECT_EQ(Play({{PartHeader("3000000"), std::string(1024, '1'),
                     std::string(FrameBufferSize - 1024, '1'), "\r\n\r\n"}},
                   4096),
              (EventList{"connect", "lost"}));
}

TEST_F(FrameReceiverTest, TestshotSavesTheNextFrameAsItArrivedEvenWhenDropped) {
    PendingCommand = TestshotCommand;
    EXPECT_EQ(Play({{Part("not a JPEG") + Part(Small)}}),
              (EventList{"connect", "testshot", "show 16x8", "lost"}));
    EXPECT_EQ(LastTestshot, "not a JPEG");
    EXPECT_EQ(PendingCommand, 0);
}

TEST_F(FrameReceiverTest, SnapshotIsTakenAtTheTopOfTheFrameLoop) {
    PendingCommand = SnapshotCommand;
    EXPECT_EQ(Play({{Part(Small)}}), (EventList{"connect", "snapshot", "show 16x8", "lost"}));
    EXPECT_EQ(PendingCommand, 0);
}

} // namespace

namespace {

// Standard multipart streams: the part headers as cameras and servers write them.
// Each case's stream comes in the pieces a server sends one after another, so that no read
// takes a part together with the next one's start (a newer whole frame received is skipped to).
struct CuttingCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string announcedBoundary;
    EventList events;
};

std::string Field(const std::string& name, const std::string& data) {
    return name + std::to_string(data.size()) + "\r\n";
}

// FFmpeg's mpjpeg parts: a 61-byte header for a frame of five digits, whose first read of 64
// bytes takes the frame's first bytes too.
std::string FfmpegPart(const std::string& data) {
    return "--ffmpeg\r\nContent-type: image/jpeg\r\n" + Field("Content-length: ", data) + "\r\n" +
           data + "\r\n";
}

// A header of exactly 62 bytes, the boundary name filling it up.
std::string Header62(const std::string& data) {
    std::string fields = "Content-Type: image/jpeg\r\n" + Field("Content-Length: ", data) + "\r\n";
    return "--" + std::string(62 - 4 - fields.size(), 'b') + "\r\n" + fields + data;
}

std::string UnsizedPart(const std::string& data) {
    return "--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + data + "\r\n";
}

std::vector<CuttingCase> CuttingCases() {
    const EventList shownThree = {"connect", "show 16x8", "show 48x8", "show 32x16", "lost"};
    return {
        {"ffmpeg", {FfmpegPart(Small), FfmpegPart(Wide), FfmpegPart(Large)}, "", shownThree},
        {"upper case, behind another field",
         {"--BoundaryString\r\nX-Timestamp: 1735000000.123456\r\n" +
              Field("CONTENT-LENGTH:", Small) + "Content-Type: image/jpeg\r\n\r\n" + Small,
          "\r\n--BoundaryString\r\n" + Field("content-length:\t ", Wide) + "\r\n" + Wide},
         "BoundaryString",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"62-byte headers", {Header62(Small), Header62(Wide), Header62(Large)}, "", shownThree},
        {"frames shorter than the first read",
         {"--b\r\n" + Field("Content-Length: ", "tiny") + "\r\ntiny",
          "--b\r\n" + Field("Content-Length: ", "not a JPEG") + "\r\nnot a JPEG", Header62(Small)},
         "",
         {"connect", "show 16x8", "lost"}},
        {"digits of another field at byte 62",
         {"\r\n--kelvanoframe\r\nX-Frame-Number: 0000000000000000000000000000\r\n" +
          Field("Content-Length: ", Small) + "\r\n" + Small},
         "",
         {"connect", "show 16x8", "lost"}},
        {"no length, the announced boundary",
         {UnsizedPart(Small), UnsizedPart(Wide), UnsizedPart(Large), "--myboundary--\r\n"},
         "myboundary",
         shownThree},
        {"no length, the opening line",
         {UnsizedPart(Small), UnsizedPart(Wide), UnsizedPart(Large), "--myboundary--\r\n"},
         "",
         shownThree},
        {"no length, digits of a time stamp at byte 62",
         {"--kelvanoframe\r\nContent-Type: image/jpeg\r\nX-Timestamp: 1798144830.224\r\n\r\n" +
              Small,
          "\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\n\r\n" + Wide,
          "\r\n--kelvanoframe--\r\n"},
         "",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"no length, no opening line",
         {"Content-Type: image/jpeg\r\n\r\n" + Small,
          "\r\n--b\r\nContent-Type: image/jpeg\r\n\r\n" + Wide, "\r\n--b--\r\n"},
         "b",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        // Out of step: the bytes up to the next delimiter line are dropped, and the part behind
        // it is taken on the same connection.
        {"a stale length that runs into the next part",
         {"--b\r\n" + Field("Content-Length: ", Large) + "\r\n" + Small,
          "\r\n--b\r\n" + Field("Content-Length: ", Wide) + "\r\n" + Wide + "\r\n",
          "--b\r\n" + Field("Content-Length: ", Large) + "\r\n" + Large + "\r\n"},
         "",
         {"connect", "show 48x8", "show 32x16", "lost"}},
        {"a stale length that ends within the frame",
         {"--b\r\n" + Field("Content-Length: ", "short") + "\r\n" + Large + "\r\n",
          "--b\r\n" + Field("Content-Length: ", Wide) + "\r\n" + Wide + "\r\n"},
         "b",
         {"connect", "show 48x8", "lost"}},
        {"a preamble",
         {"This is a multi-part message in MIME format.\r\n\r\n", FfmpegPart(Small),
          FfmpegPart(Wide)},
         "ffmpeg",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"junk before a delimiter",
         {FfmpegPart(Small), std::string("\x00\xFF\xD9 stray bytes\r\n\r\n", 19), FfmpegPart(Wide)},
         "ffmpeg",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"a delimiter learnt from the first part",
         {"--learnt\r\n" + Field("Content-Length: ", Small) + "\r\n" + Small + "\r\n",
          Large.substr(100), "\r\n--learnt\r\nContent-Type: image/jpeg\r\n\r\n" + Wide,
          "\r\n--learnt--\r\n"},
         "",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"junk in front of the first part, no delimiter announced",
         {"JUNKJUNK" + Part(Small), Part(Wide)},
         "",
         {"connect", "show 16x8", "show 48x8", "lost"}},
        // Read as 64 bits: not the 16 bytes that 2^32 + 16 leaves of 32.
        {"a length above the largest frame",
         {"--b\r\nContent-Length: 4294967312\r\n\r\n" + Small.substr(0, 16) + "\r\n",
          "--b" + FfmpegPart(Small).substr(8)},
         "",
         {"connect", "show 16x8", "lost"}},
        {"neither a length nor a delimiter",
         {"Content-Type: image/jpeg\r\n\r\n" + Small, Part(Wide)},
         "",
         {"connect", "lost"}},
    };
}

TEST_F(FrameReceiverTest, CutsStandardMultipartStreamsWhateverTheReadSizes) {
    for (const CuttingCase& cutting : CuttingCases()) {
        for (size_t readLimit : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}, size_t{1} << 20}) {
            Events.clear();
            PlayScript(SourceScript({cutting.pieces}, readLimit, cutting.announcedBoundary,
                                    PartCut::Multipart));
            EXPECT_EQ(Events, cutting.events)
                << cutting.name << ", reads of at most " << readLimit << " bytes";
        }
    }
}

// A part without a length whose boundary does not come within the largest frame is dropped up
// to its boundary, and the part behind it is taken on the same connection.
TEST_F(FrameReceiverTest, UnsizedPartWithoutItsBoundaryIsDroppedUpToTheNextDelimiter) {
    SourceMode = 'n';
    std::string endless = "--myboundary\r\n\r\n" + std::string(FrameBufferCapacity, 'x');
    EXPECT_EQ(
        Play({{endless + UnsizedPart(Small) + "--myboundary--\r\n"},
              {UnsizedPart(Wide) + "--myboundary--\r\n"}},
             4096, PartCut::Multipart),
        (EventList{"connect", "show 16x8", "lost", "connect", "show 48x8", "lost", "connect"}));
}

} // namespace

namespace {

// The designed cut, for the pipe, standard input and the plain /h camera: the camera's
// response header (at least 67 bytes, as the camera sends it) is read unexamined, whatever it
// says, and a part header's length is the number at its byte 62, whatever the field is called.
struct DesignedCase {
    const char* name;
    PartCut cut;
    std::string stream;
    EventList events;
};

// A part header made of field lines whose digits at byte 62 are under another name.
std::string FrameByteCountPart(const std::string& data) {
    const std::string name = "Frame-Byte-Count: ";
    std::string lead = "--camera\r\nX-Camera: ";
    lead += std::string(62 - lead.size() - 2 - name.size(), 'c') + "\r\n";
    return lead + name + std::to_string(data.size()) + "\r\n\r\n" + data;
}

std::vector<DesignedCase> DesignedCases() {
    const std::string frames = Part(Small) + Part(Wide);
    const EventList shownTwo = {"connect", "show 16x8", "show 48x8", "lost"};
    return {
        {"no status line", PartCut::DesignedCamera,
         "Server: a camera that sends fields only\r\nContent-Type: image/jpeg\r\n\r\n" + frames,
         shownTwo},
        {"ICY 200 OK", PartCut::DesignedCamera,
         "ICY 200 OK\r\nicy-name: a camera that is no web server\r\nicy-pub: 0\r\n\r\n" + frames,
         shownTwo},
        {"a field line without a colon", PartCut::DesignedCamera,
         "HTTP/1.0 200 OK\r\nthis line has no colon at all\r\nContent-Type: image/jpeg\r\n\r\n" +
             frames,
         shownTwo},
        {"Content-Length: 100 before a plain stream", PartCut::DesignedCamera,
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 100\r\nServer: "
         "cam\r\n\r\n" +
             frames,
         shownTwo},
        {"Transfer-Encoding: chunked before a plain stream", PartCut::DesignedCamera,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: image/jpeg\r\n\r\n" +
             frames,
         shownTwo},
        {"a 404 followed by its stream", PartCut::DesignedCamera,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nServer: camera\r\n\r\n" + frames,
         shownTwo},
        {"byte 62 under another name", PartCut::Designed,
         FrameByteCountPart(Small) + FrameByteCountPart(Wide), shownTwo},
        // A header that does not hold the number at byte 62: here none, and the source is lost.
        {"junk in front of the designed header",
         PartCut::Designed,
         "JUNKJUNK" + frames,
         {"connect", "lost"}},
    };
}

TEST_F(FrameReceiverTest, DesignedCutReadsTheResponseHeaderUnexaminedAndTheLengthAtByte62) {
    for (const DesignedCase& designed : DesignedCases()) {
        for (size_t readLimit : {size_t{1}, size_t{7}, size_t{64}, size_t{67}, size_t{4096}}) {
            Events.clear();
            EXPECT_EQ(Play({{designed.stream}}, readLimit, designed.cut), designed.events)
                << designed.name << ", reads of at most " << readLimit << " bytes";
        }
    }
}

// The design gives up a frame of close to 2,073,600 bytes when its reads happen to leave the
// fill above the last one a read may start at; every frame that fits the buffer is taken.
TEST_F(FrameReceiverTest, EveryFrameThatFitsTheBufferIsTakenWhateverTheReadSizes) {
    std::string whole = "\xFF\xD8" + std::string(FrameBufferSize - 4, 'j') + "\xFF\xD9";
    for (size_t readLimit : {size_t{1000}, size_t{4095}, size_t{4096}}) {
        Events.clear();
        PendingCommand = TestshotCommand;
        EXPECT_EQ(
            Play({{PartHeader(std::to_string(whole.size())) + whole + Part(Small)}}, readLimit),
            (EventList{"connect", "testshot", "show 16x8", "lost"}))
            << "reads of at most " << readLimit << " bytes";
        EXPECT_TRUE(LastTestshot == whole);
    }
}

// Bytes without a part header for longer than the largest frame are no multipart stream: the
// connection is given up and made again rather than read on without end.
TEST_F(FrameReceiverTest, StreamWithoutPartHeadersIsGivenUp) {
    SourceMode = 'n';
    EXPECT_EQ(Play({{std::string(LargestCameraFrame + (1 << 20), 'x'), FfmpegPart(Small)},
                    {FfmpegPart(Wide)}},
                   4096, PartCut::Multipart),
              (EventList{"connect", "lost", "connect", "show 48x8", "lost", "connect"}));
}

// A camera URL's frame may be larger than the design's buffer, up to 16 MiB; the designed
// sources give such a frame up (OversizeFrameIsGivenUpWithTheSourceKept).
TEST_F(FrameReceiverTest, CameraUrlTakesFramesUpTo16MiB) {
    for (size_t size : {size_t{3000000}, size_t{LargestCameraFrame}}) {
        const std::string large = "\xFF\xD8" + std::string(size - 4, 'j') + "\xFF\xD9";
        Events.clear();
        PendingCommand = TestshotCommand;
        EXPECT_EQ(Play({{FfmpegPart(large), FfmpegPart(Small)}}, 4096, PartCut::Multipart),
                  (EventList{"connect", "testshot", "show 16x8", "lost"}));
        EXPECT_EQ(LastTestshot.size(), size);
    }
}

// Frames that came in one read behind each other: the newest whole one is shown, and the
// Testshot still saves the next frame received. A designed source that cannot tell what is
// waiting is never read past a frame, so no newer frame is at hand and each is shown.
TEST_F(FrameReceiverTest, ANewerWholeFrameReceivedIsSkippedTo) {
    const std::string stream = FfmpegPart(Small) + FfmpegPart(Wide) + FfmpegPart(Large);
    PendingCommand = TestshotCommand;
    EXPECT_EQ(Play({{stream, FfmpegPart(Small)}}, 1 << 20, PartCut::Multipart),
              (EventList{"connect", "testshot", "show 32x16", "show 16x8", "lost"}));
    EXPECT_EQ(LastTestshot, Small);
    Events.clear();
    EXPECT_EQ(Play({{Part(Small) + Part(Wide) + Part(Large)}}),
              (EventList{"connect", "show 16x8", "show 48x8", "show 32x16", "lost"}));
}

} // namespace

namespace {

// A designed source that tells what is waiting (the pipe, standard input, the plain camera):
// before a frame is decoded the receiver reads on while bytes are waiting, and a whole newer
// frame received so is shown in its place. Each segment of a script is what has come at once;
// the reads are the very ones of a source that tells nothing, in sizes and order.
struct SkippingCase {
    const char* name;
    PartCut cut;
    std::vector<std::string> segments;
    EventList events;
};

const std::string Response = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;"
                             "boundary=kelvanoframe\r\n\r\n";

std::vector<SkippingCase> SkippingCases() {
    const std::string three = Part(Small) + Part(Wide) + Part(Large);
    const std::string wide = Part(Wide);
    return {
        {"three frames waiting", PartCut::Designed, {three}, {"connect", "show 32x16", "lost"}},
        {"behind the camera's response header",
         PartCut::DesignedCamera,
         {Response + three},
         {"connect", "show 32x16", "lost"}},
        {"each frame as it comes",
         PartCut::Designed,
         {Part(Small), Part(Wide), Part(Large)},
         {"connect", "show 16x8", "show 48x8", "show 32x16", "lost"}},
        {"the bytes run out within the newer frame's data",
         PartCut::Designed,
         {Part(Small) + wide.substr(0, 100), wide.substr(100) + Part(Large)},
         {"connect", "show 16x8", "show 32x16", "lost"}},
        {"the bytes run out within the newer frame's part header",
         PartCut::Designed,
         {Part(Small) + wide.substr(0, 66), wide.substr(66), Part(Large)},
         {"connect", "show 16x8", "show 48x8", "show 32x16", "lost"}},
        {"the source ends within the newer frame",
         PartCut::Designed,
         {Part(Small) + wide.substr(0, 100)},
         {"connect", "show 16x8", "lost"}},
        {"a newer frame that is no JPEG is skipped to",
         PartCut::Designed,
         {Part(Small) + Part("not a JPEG"), Part(Wide)},
         {"connect", "show 48x8", "lost"}},
        {"a newer part header without its end is given up after the frame in hand",
         PartCut::Designed,
         {Part(Small) + std::string(2073537, 'x') + Part(Wide)},
         {"connect", "show 16x8", "show 48x8", "lost"}},
        {"a newer length of 0 loses the source after the frame in hand",
         PartCut::Designed,
         {Part(Small) + PartHeader("0") + Small},
         {"connect", "show 16x8", "lost"}},
    };
}

TEST_F(FrameReceiverTest, NewestWholeFrameWaitingIsShownWithTheDesignedReads) {
    for (const SkippingCase& skipping : SkippingCases()) {
        for (size_t readLimit : {size_t{1}, size_t{64}, size_t{4096}, size_t{1} << 20}) {
            Events.clear();
            PlayScript(SourceScript({skipping.segments}, readLimit, "", skipping.cut));
            const std::vector<ULONG> untold = ReadSizes;
            Events.clear();
            PlayScript(SourceScript({skipping.segments}, readLimit, "", skipping.cut, true));
            EXPECT_EQ(Events, skipping.events)
                << skipping.name << ", reads of at most " << readLimit << " bytes";
            EXPECT_TRUE(ReadSizes == untold)
                << skipping.name << ", reads of at most " << readLimit << " bytes";
        }
    }
}

// The reads of the frames skipped are the designed ones: 64 bytes, then the part header's
// last bytes one at a time, then the data in reads of up to 4,096.
TEST_F(FrameReceiverTest, FramesSkippedAreReadInTheDesignedSizes) {
    const std::string big = EncodeFrame(160, 120);
    ASSERT_GT(big.size(), 4096u);
    const std::string header = PartHeader(std::to_string(big.size()));
    std::vector<ULONG> frameReads = {64};
    frameReads.insert(frameReads.end(), header.size() - 64, 1);
    for (size_t remaining = big.size(); remaining > 0; remaining -= frameReads.back()) {
        frameReads.push_back(static_cast<ULONG>(std::min<size_t>(remaining, 4096)));
    }
    std::vector<ULONG> expected = frameReads;
    expected.insert(expected.end(), frameReads.begin(), frameReads.end());
    expected.push_back(64); // the next part header's first read finds the source ended
    PlayScript(SourceScript({{Part(big) + Part(big)}}, 1 << 20, "", PartCut::Designed, true));
    EXPECT_EQ(Events, (EventList{"connect", "show 160x120", "lost"}));
    EXPECT_EQ(ReadSizes, expected);
}

// The Testshot saves the next frame received, also one that a newer frame then skips; the
// Snapshot at the top of the frame loop comes before it.
TEST_F(FrameReceiverTest, TestshotSavesTheNextFrameReceivedWhenItIsSkipped) {
    PendingCommand = TestshotCommand;
    PlayScript(SourceScript({{Part(Small) + Part(Wide) + Part(Large)}}, 4096, "", PartCut::Designed,
                            true));
    EXPECT_EQ(Events, (EventList{"connect", "testshot", "show 32x16", "lost"}));
    EXPECT_EQ(LastTestshot, Small);
    EXPECT_EQ(PendingCommand, 0);
}

// A Testshot chosen once a frame has been read whole saves the next one, also when the older
// frame is still in hand while the newer one is read on; a Snapshot chosen meanwhile is taken
// at the top of the frame loop, between the frames skipped.
TEST_F(FrameReceiverTest, CommandsChosenWhileFramesAreSkippedAreTakenAsDesigned) {
    const std::string three = Part(Small) + Part(Wide) + Part(Large);
    SourceScript script({{three}}, 1 << 20, "", PartCut::Designed, true);
    script.command = TestshotCommand;
    script.commandAt = Part(Small).size();
    PlayScript(script);
    EXPECT_EQ(Events, (EventList{"connect", "testshot", "show 32x16", "lost"}));
    EXPECT_EQ(LastTestshot, Wide);

    Events.clear();
    script.command = SnapshotCommand;
    PlayScript(script);
    EXPECT_EQ(Events, (EventList{"connect", "snapshot", "show 32x16", "lost"}));
}

} // namespace
