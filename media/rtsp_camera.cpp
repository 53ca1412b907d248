// The RTSP camera on libavformat and libavcodec, set for the least delay: no buffering of the
// input and no probing of the stream beyond its first packet, only the video stream set up,
// decoder threads by the picture's size (slices, which add no delay, never whole pictures), and
// of the pictures one read gives, only the newest converted. libavcodec holds a picture back
// only when the stream's parameter sets say it reorders pictures; camera streams mostly do not.
//
// libavformat is silent here: its messages are kept, not printed, and the last error among them
// says in words what went wrong when its code alone does not (a name that does not resolve, the
// status line of a refused request). Every wait inside it ends at a deadline through its
// interrupt callback: 10 s for the connection and the answers that set the stream up, and 10 s
// for each frame.
#include "media/rtsp_camera.h"

#include "common/text_rules.h"
#include "media/late_pictures.h"
#include "media/picture_conversion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace {

constexpr int64_t ConnectLimit = 10'000'000;
constexpr int64_t SilenceLimit = 10'000'000;
constexpr int64_t CloseLimit = 1'000'000;
constexpr size_t LongestUrl = 4096;
// 1280 x 720 decodes on one thread in time; up to 1920 x 1088 on two; more on four.
constexpr int64_t OneThreadPixels = 1280 * 720;
constexpr int64_t TwoThreadPixels = 1920 * 1088;

AVFormatContext* Format;
AVCodecContext* Decoder;
AVPacket* Packet;
// The newest picture the decoder gave, and the one it gives into.
AVFrame* Picture;
AVFrame* Received;
int VideoStream = -1;
RtspFrameKind Kind = RtspFrameKind::Picture;
LatePictures Lateness;
RtspOutcome Outcome;
// The transport that last worked, tried first when either will do.
RtspTransport Worked = RtspTransport::Tcp;
char AddressWithCredentials[LongestUrl];
char VersionText[96];

// Receiver thread: the end of the current wait inside libavformat, and whether it has passed.
// A read that the deadline ends may still give the frame that libavformat's parser held; the
// next read then ends at once, as its silence has lasted already.
int64_t Deadline;
bool DeadlinePassed;

int PastDeadline(void*) {
    DeadlinePassed = DeadlinePassed || av_gettime_relative() > Deadline;
    return DeadlinePassed ? 1 : 0;
}

void SetDeadline(int64_t limit) {
    Deadline = av_gettime_relative() + limit;
    DeadlinePassed = false;
}

// libavformat's last error message. The decoder's own (a damaged slice) say nothing of the
// connection; its threads log them beside the receiver's.
std::mutex LogLock;
char LastError[256];

bool IsDecoders(void* context) {
    const AVClass* kind = context != nullptr ? *static_cast<const AVClass**>(context) : nullptr;
    if (kind == nullptr) {
        return false;
    }
    AVClassCategory category = kind->get_category ? kind->get_category(context) : kind->category;
    return category == AV_CLASS_CATEGORY_DECODER;
}

void KeepLogMessage(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR || IsDecoders(context)) {
        return;
    }
    std::lock_guard lock(LogLock);
    std::vsnprintf(LastError, sizeof LastError, format, arguments);
}

// The message without its line end, control characters shown as "?"; empty when none came or
// when it holds the password.
void TakeLastError(const char* password, char* text, size_t size) {
    {
        std::lock_guard lock(LogLock);
        std::snprintf(text, size, "%s", LastError);
        LastError[0] = '\0';
    }
    size_t length = std::strcspn(text, "\r\n");
    text[length] = '\0';
    for (char* at = text; *at != '\0'; ++at) {
        *at = ShownCharacter(*at);
    }
    if (password != nullptr && password[0] != '\0' && std::strstr(text, password) != nullptr) {
        text[0] = '\0';
    }
}

void ClearLastError() {
    std::lock_guard lock(LogLock);
    LastError[0] = '\0';
}

void SetOutcome(RtspEnd end, int status, bool lasting, const char* text) {
    Outcome.end = end;
    Outcome.status = status;
    Outcome.lasting = lasting;
    std::snprintf(Outcome.text, sizeof Outcome.text, "%s", text);
}

// The status line of a refused request, "NNN Reason", from libavformat's "method DESCRIBE
// failed: NNN Reason"; 0 when the message is no such line.
int StatusOfMessage(const char* message, const char** line) {
    const char* failed = std::strstr(message, " failed: ");
    if (std::strncmp(message, "method ", 7) != 0 || failed == nullptr) {
        return 0;
    }
    *line = failed + 9;
    int status = 0;
    for (const char* digit = *line; digit < *line + 3; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        status = status * 10 + (*digit - '0');
    }
    return status;
}

// Why the connection could not be made, from libavformat's code and its last message.
void SetOpenFailure(int code, const RtspCamera& camera) {
    char message[sizeof LastError];
    TakeLastError(camera.password, message, sizeof message);
    const char* statusLine = nullptr;
    int status = StatusOfMessage(message, &statusLine);
    if (code == AVERROR_HTTP_NOT_FOUND || status == 404) {
        char text[sizeof Outcome.text];
        std::snprintf(text, sizeof text, "no such stream: %s", camera.path);
        SetOutcome(RtspEnd::Status, 404, true, text);
    } else if (status != 0) {
        SetOutcome(RtspEnd::Status, status, true, statusLine);
    } else if (code == AVERROR_HTTP_UNAUTHORIZED) {
        SetOutcome(RtspEnd::Status, 401, true, "401 Unauthorized");
    } else if (code == AVERROR_EXIT) {
        SetOutcome(RtspEnd::Failed, 0, false, "no answer for 10 s");
    } else if (code == AVERROR(ECONNREFUSED)) {
        SetOutcome(RtspEnd::Failed, 0, false, "Connection refused");
    } else if (message[0] != '\0') {
        bool unresolved = std::strncmp(message, "Failed to resolve hostname", 26) == 0;
        SetOutcome(RtspEnd::Failed, 0, unresolved, message);
    } else {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(code, text, sizeof text);
        SetOutcome(RtspEnd::Failed, 0, false, text);
    }
}

// Percent-escapes all but the unreserved characters, for the credentials in the URL.
bool AppendEscaped(const char* text, char** at, const char* end) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (; *text != '\0'; ++text) {
        auto c = static_cast<unsigned char>(*text);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (end - *at < 4) {
            return false;
        }
        if (plain) {
            *(*at)++ = static_cast<char>(c);
        } else {
            *(*at)++ = '%';
            *(*at)++ = Hex[c >> 4];
            *(*at)++ = Hex[c & 15];
        }
    }
    return true;
}

// libavformat takes the credentials in the URL: rtsp://user:password@host...
bool MakeAddress(const RtspCamera& camera) {
    constexpr size_t SchemeLength = 7; // "rtsp://"
    char* at = AddressWithCredentials;
    const char* end = AddressWithCredentials + sizeof AddressWithCredentials;
    std::memcpy(at, camera.url, SchemeLength);
    at += SchemeLength;
    if (camera.user != nullptr) {
        if (!AppendEscaped(camera.user, &at, end)) {
            return false;
        }
        if (camera.password != nullptr) {
            *at++ = ':';
            if (!AppendEscaped(camera.password, &at, end)) {
                return false;
            }
        }
        *at++ = '@';
    }
    int written = std::snprintf(at, static_cast<size_t>(end - at), "%s", camera.url + SchemeLength);
    return written >= 0 && written < end - at;
}

// One attempt with one transport; libavformat's code.
int OpenWith(RtspTransport transport) {
    Format = avformat_alloc_context();
    if (Format == nullptr) {
        return AVERROR(ENOMEM);
    }
    Format->interrupt_callback = AVIOInterruptCB{PastDeadline, nullptr};
    Format->flags |= AVFMT_FLAG_NOBUFFER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", transport == RtspTransport::Udp ? "udp" : "tcp", 0);
    av_dict_set(&options, "allowed_media_types", "video", 0);
    SetDeadline(ConnectLimit);
    int code = avformat_open_input(&Format, AddressWithCredentials, nullptr, &options);
    av_dict_free(&options);
    return code;
}

// Interleaved first unless the last that worked was UDP; the other one after a 461.
int OpenEitherWay(const RtspCamera& camera) {
    RtspTransport first = camera.transport != RtspTransport::Either ? camera.transport : Worked;
    int code = OpenWith(first);
    if (code == AVERROR(EPROTONOSUPPORT) && camera.transport == RtspTransport::Either) {
        RtspTransport second =
            first == RtspTransport::Tcp ? RtspTransport::Udp : RtspTransport::Tcp;
        code = OpenWith(second);
        first = second;
    }
    if (code >= 0) {
        Worked = first;
    }
    return code;
}

int DecoderThreads(int width, int height) {
    int64_t pixels = int64_t{width} * height;
    return pixels <= OneThreadPixels ? 1 : pixels <= TwoThreadPixels ? 2 : 4;
}

bool OpenDecoder(const AVStream& stream) {
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    Decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (Decoder == nullptr || avcodec_parameters_to_context(Decoder, stream.codecpar) < 0) {
        return false;
    }
    Decoder->pkt_timebase = stream.time_base;
    Decoder->thread_type = FF_THREAD_SLICE;
    Decoder->thread_count = DecoderThreads(stream.codecpar->width, stream.codecpar->height);
    return avcodec_open2(Decoder, codec, nullptr) >= 0;
}

// The video stream and what its frames need; the other streams are not read.
bool TakeVideoStream() {
    // The parameter sets of the description and the first packet are enough.
    Format->probesize = 32;
    Format->max_analyze_duration = 0;
    avformat_find_stream_info(Format, nullptr);
    VideoStream = av_find_best_stream(Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (VideoStream < 0) {
        SetOutcome(RtspEnd::NoVideo, 0, true, "the camera offers no video stream");
        return false;
    }
    for (unsigned index = 0; index < Format->nb_streams; ++index) {
        if (static_cast<int>(index) != VideoStream) {
            Format->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream& stream = *Format->streams[VideoStream];
    AVCodecID codec = stream.codecpar->codec_id;
    if (codec == AV_CODEC_ID_MJPEG) {
        Kind = RtspFrameKind::Jpeg;
        return true;
    }
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) {
        char text[sizeof Outcome.text];
        std::snprintf(text, sizeof text, "unsupported codec: %s", avcodec_get_name(codec));
        SetOutcome(RtspEnd::UnsupportedCodec, 0, true, text);
        return false;
    }
    Kind = RtspFrameKind::Picture;
    if (!OpenDecoder(stream)) {
        SetOutcome(RtspEnd::UnsupportedCodec, 0, true, "the decoder could not be opened");
        return false;
    }
    return true;
}

void SetReadFailure(int code) {
    char message[sizeof LastError];
    TakeLastError(nullptr, message, sizeof message);
    if (code == AVERROR_EOF) {
        SetOutcome(RtspEnd::Closed, 0, false, "closed");
    } else if (code == AVERROR_EXIT || code == AVERROR(ETIMEDOUT)) {
        SetOutcome(RtspEnd::Silent, 0, false, "no data for 10 s");
    } else if (message[0] != '\0') {
        SetOutcome(RtspEnd::Failed, 0, false, message);
    } else {
        char text[AV_ERROR_MAX_STRING_SIZE];
        av_strerror(code, text, sizeof text);
        SetOutcome(RtspEnd::Failed, 0, false, text);
    }
}

bool IsDamaged(const AVFrame& picture) {
    return picture.decode_error_flags != 0 || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

bool IsLate(const AVFrame& picture) {
    if (picture.best_effort_timestamp == AV_NOPTS_VALUE) {
        return false;
    }
    int64_t stamp = av_rescale_q(picture.best_effort_timestamp,
                                 Format->streams[VideoStream]->time_base, AVRational{1, 1000000});
    return Lateness.IsLate(stamp, av_gettime_relative());
}

} // namespace

bool RtspOpen(const RtspCamera& camera) {
    static bool set = false;
    if (!set) {
        av_log_set_callback(KeepLogMessage);
        avformat_network_init();
        set = true;
    }
    RtspClose();
    ClearLastError();
    Lateness.Restart();
    if (!MakeAddress(camera)) {
        SetOutcome(RtspEnd::Failed, 0, true, "the URL is too long");
        return false;
    }
    int code = OpenEitherWay(camera);
    std::memset(AddressWithCredentials, 0, sizeof AddressWithCredentials);
    if (code < 0) {
        SetOpenFailure(code, camera);
        return false;
    }
    Packet = av_packet_alloc();
    Picture = av_frame_alloc();
    Received = av_frame_alloc();
    if (Packet == nullptr || Picture == nullptr || Received == nullptr) {
        SetOutcome(RtspEnd::Failed, 0, false, "out of memory");
        return false;
    }
    if (!TakeVideoStream()) {
        return false;
    }
    // What was said on the way (a 461 before the other transport worked) is no read's failure.
    ClearLastError();
    SetOutcome(RtspEnd::None, 0, false, "");
    return true;
}

RtspFrameKind RtspKind() {
    return Kind;
}

bool RtspRead(const BYTE** data, ULONG* size) {
    av_packet_unref(Packet);
    if (!DeadlinePassed) {
        SetDeadline(SilenceLimit);
    }
    for (;;) {
        int code = av_read_frame(Format, Packet);
        if (code < 0) {
            SetReadFailure(code);
            return false;
        }
        if (Packet->stream_index == VideoStream && Packet->size > 0) {
            *data = Packet->data;
            *size = static_cast<ULONG>(Packet->size);
            return true;
        }
        av_packet_unref(Packet);
    }
}

RtspPicture RtspDecode(BYTE* bitmap, ULONG capacity, PixelLayout layout, ULONG* width,
                       ULONG* height) {
    int code = avcodec_send_packet(Decoder, Packet);
    if (code < 0 && code != AVERROR(EAGAIN)) {
        return RtspPicture::Damaged;
    }
    // A call that gives no picture empties the frame it was given.
    bool received = false;
    while (avcodec_receive_frame(Decoder, Received) == 0) {
        av_frame_unref(Picture);
        av_frame_move_ref(Picture, Received);
        received = true;
    }
    if (!received) {
        return RtspPicture::Pending;
    }
    if (IsDamaged(*Picture)) {
        return RtspPicture::Damaged;
    }
    if (IsLate(*Picture)) {
        return RtspPicture::Late;
    }
    *width = static_cast<ULONG>(Picture->width);
    *height = static_cast<ULONG>(Picture->height);
    if (uint64_t{*width} * *height * PixelBytes(layout) > capacity) {
        return RtspPicture::TooLarge;
    }
    return ConvertPicture(*Picture, bitmap, capacity, layout) ? RtspPicture::Ready
                                                              : RtspPicture::Damaged;
}

void RtspClose() {
    avcodec_free_context(&Decoder);
    av_frame_free(&Picture);
    av_frame_free(&Received);
    av_packet_free(&Packet);
    SetDeadline(CloseLimit);
    avformat_close_input(&Format);
    VideoStream = -1;
}

const RtspOutcome& RtspLastOutcome() {
    return Outcome;
}

const char* MediaLibraryVersions() {
    unsigned format = avformat_version();
    unsigned codec = avcodec_version();
    std::snprintf(VersionText, sizeof VersionText, "libavformat %u.%u.%u, libavcodec %u.%u.%u",
                  format >> 16, format >> 8 & 0xFF, format & 0xFF, codec >> 16, codec >> 8 & 0xFF,
                  codec & 0xFF);
    return VersionText;
}
