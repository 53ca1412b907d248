// Feeds arbitrary bytes to the code that reads outside input: the HTTP request classifier and,
// for a complete request, the reading of its target and credentials (anything a client sends),
// and the JPEG segment walker (frame files and MJPEG files). The first byte picks which.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/camserver/http_auth.h"
#include "tools/camserver/http_request.h"
#include "tools/camserver/jpeg_segments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t* input = data + 1;
    size_t length = size - 1;
    if (data[0] & 1) {
        const char* request = reinterpret_cast<const char*>(input);
        if (ClassifyRequest(request, length) == RequestVerdict::Stream) {
            RequestFields fields = ReadRequestFields(request, length);
            HttpStyle style;
            style.auth = data[0] & 2 ? AuthScheme::Digest : AuthScheme::Basic;
            style.user = "ann";
            static NonceBook nonces;
            CheckAuthorization(style, &nonces, fields.target, fields.authorization,
                               NonceBook::Clock::now());
        }
        return 0;
    }
    for (const FrameSpan& span : SplitConcatenatedJpeg(input, length)) {
        std::vector<uint8_t> frame(input + span.offset, input + span.offset + span.length);
        StripHuffmanTables(&frame);
        DamageEntropyData(&frame);
    }
    return 0;
}
