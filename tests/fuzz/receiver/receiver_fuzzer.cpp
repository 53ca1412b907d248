// Arbitrary bytes as the viewer's frame source delivers them, played through the frame
// receiver: the stream is cut into part headers and JPEG data and every frame that looks whole
// is decoded, as in the viewer. The first byte chooses how many bytes each read delivers at
// most (its low five bits, 0 for 4,096), the cutter (bit 6: the multipart cutter, else the
// designed one), for each cutter its variant (bit 5: the designed camera's response header
// first, or the multipart boundary "myboundary" announced) and whether a Testshot is waiting
// (its high bit); the rest is the stream, on standard input (mode "s"), so the run ends when
// the stream does. The source tells the bytes waiting, and its second half comes only once the
// first has been read, so that the designed cutter reads on ahead and also runs out of bytes
// within a frame. Every read must stay inside FrameBuffer, besides the sanitizers' checks.
#include "tests/viewer/scripted_source.h"

#include "viewer/resources.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    SourceMode = 's';
    Events.clear();
    ReadOutsideBuffer = false;
    PendingCommand = (data[0] & 0x80) ? TestshotCommand : 0;
    SourceScript script;
    size_t readLimit = data[0] & 0x1F;
    script.readLimit = readLimit == 0 ? 4096 : readLimit;
    bool multipart = (data[0] & 0x40) != 0;
    bool variant = (data[0] & 0x20) != 0;
    script.cut = multipart ? PartCut::Multipart
                 : variant ? PartCut::DesignedCamera
                           : PartCut::Designed;
    script.boundary = multipart && variant ? "myboundary" : "";
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    script.connections = {{stream.substr(0, stream.size() / 2), stream.substr(stream.size() / 2)}};
    script.tellsWaiting = true;
    PlayScript(script);
    if (ReadOutsideBuffer) {
        std::abort();
    }
    return 0;
}
