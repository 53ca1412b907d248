// The plain /h camera at CameraAddress as a frame source, on the platform's sockets: a new
// socket for every connection, the request, and the camera's bytes as they come. The response
// header is not looked at here: the designed cutter reads it. The request is "GET / HTTP/1.1"
// with the Host field that HTTP/1.1 cameras require and the blank line that ends it. A camera
// that sends no byte for 10 s while the viewer reads is given up and connected to again, and
// a connection not made within 10 s likewise.
#include "os2/sockets.h"
#include "viewer/frame_source.h"
#include "viewer/socket_error_box.h"
#include "viewer/viewer_options.h"

#include <cstdio>

namespace {

constexpr int Tcp = 6;
constexpr time_t StallSeconds = 10;
constexpr SourceEnding ConnectAgain = {SourceFate::Again, nullptr, 1};

class PlainCamera final : public FrameSource {
public:
    bool Open(StreamForm* form, SourceEnding* ending) override {
        *form = StreamForm{PartCut::DesignedCamera, ""};
        *ending = ConnectAgain;
        cameraSocket_ = socket(AF_INET, SOCK_STREAM, Tcp);
        if (cameraSocket_ == -1) {
            ShowSocketError();
            *ending = SourceEnding{SourceFate::Over, nullptr, 1};
            return false;
        }
        LimitWaits();
        FormatRequest();
        if (connect(cameraSocket_, reinterpret_cast<const sockaddr*>(&CameraAddress),
                    sizeof CameraAddress) == -1 ||
            send(cameraSocket_, request_, requestLength_, 0) == -1) {
            soclose(cameraSocket_);
            return false;
        }
        return true;
    }
    bool Read(BYTE* position, ULONG length, ULONG* delivered) override {
        ssize_t received = recv(cameraSocket_, position, length, 0);
        *delivered = received > 0 ? static_cast<ULONG>(received) : 0;
        return received > 0;
    }
    ULONG BytesWaiting() override {
        int waiting = 0;
        return ioctl(cameraSocket_, FIONREAD, &waiting) == 0 && waiting > 0
                   ? static_cast<ULONG>(waiting)
                   : 0;
    }
    SourceEnding Close() override {
        soclose(cameraSocket_);
        return ConnectAgain;
    }

private:
    // A receive that waits 10 s for its first byte fails, as does a connect or send that long.
    void LimitWaits() {
        timeval stall{StallSeconds, 0};
        setsockopt(cameraSocket_, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
        setsockopt(cameraSocket_, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    }

    void FormatRequest() {
        char address[24];
        FormatCameraAddress(address, sizeof address);
        requestLength_ =
            std::snprintf(request_, sizeof request_, "GET / HTTP/1.1\r\nHost: %s\r\n\r\n", address);
    }

    int cameraSocket_ = -1;
    char request_[64] = {};
    int requestLength_ = 0;
};

PlainCamera ThePlainCamera;

} // namespace

FrameSource& PlainCameraSource() {
    return ThePlainCamera;
}
