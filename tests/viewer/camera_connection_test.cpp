// The camera connections against a loopback server of the test's own: the request each sends,
// what each delivers of the answer, and the new connection after the camera closed.
#include "viewer/camera_url.h"
#include "viewer/frame_source.h"
#include "viewer/viewer_options.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

const std::string ResponseHeader =
    "HTTP/1.0 200 OK\r\n"
    "Content-Type: multipart/x-mixed-replace;boundary=kelvanoframe\r\n"
    "\r\n";

class LoopbackCamera {
public:
    LoopbackCamera() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackCamera() { close(listener_); }
    int port() const { return port_; }

    // Takes one connection and leaves it open: the caller answers and closes it.
    int Accept() { return accept(listener_, nullptr, nullptr); }

    // Takes one connection: reads the request up to its blank line, answers with the response
    // header and `stream`, and closes the connection.
    std::thread Serve(std::string stream, std::string* request) {
        return ServeAnswer(ResponseHeader + stream, request);
    }

    // The same with a whole answer of the test's own.
    std::thread ServeAnswer(std::string answer, std::string* request) {
        return std::thread([this, answer, request] {
            int connection = Accept();
            char byte;
            while (request->find("\r\n\r\n") == std::string::npos &&
                   read(connection, &byte, 1) == 1) {
                request->push_back(byte);
            }
            EXPECT_EQ(write(connection, answer.data(), answer.size()),
                      static_cast<ssize_t>(answer.size()));
            close(connection);
        });
    }

private:
    int listener_;
    int port_;
};

// Everything the source delivers until it is lost.
std::string ReadUntilLost(FrameSource& source) {
    std::string received;
    BYTE buffer[100];
    ULONG delivered;
    while (source.Read(buffer, sizeof buffer, &delivered)) {
        received.append(reinterpret_cast<char*>(buffer), delivered);
    }
    return received;
}

// Opens the plain /h camera at `camera`, which takes the connection and answers with the
// response header alone; gives the camera's end of the connection.
int OpenAnsweredPlainCamera(LoopbackCamera& camera) {
    std::string options = "/h/a127.0.0.1/p" + std::to_string(camera.port());
    ScanViewerOptions(options.c_str());
    StreamForm form{};
    SourceEnding ending{};
    EXPECT_TRUE(PlainCameraSource().Open(&form, &ending));
    int connection = camera.Accept();
    EXPECT_EQ(write(connection, ResponseHeader.data(), ResponseHeader.size()),
              static_cast<ssize_t>(ResponseHeader.size()));
    return connection;
}

// The plain /h camera: its answer as it came, the response header too, which the designed
// cutter reads unexamined.
TEST(CameraConnectionTest, PlainCameraSendsAWellFormedRequestAndDeliversTheAnswerAsItCame) {
    LoopbackCamera camera;
    std::string options = "/h/a127.0.0.1/p" + std::to_string(camera.port());
    ScanViewerOptions(options.c_str());
    const std::string expected =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(camera.port()) + "\r\n\r\n";
    for (const char* stream : {"first connection's frames", "second connection's frames"}) {
        std::string request;
        std::thread server = camera.Serve(stream, &request);
        StreamForm form{};
        SourceEnding ending{};
        ASSERT_TRUE(PlainCameraSource().Open(&form, &ending));
        EXPECT_EQ(form.cut, PartCut::DesignedCamera);
        EXPECT_EQ(ReadUntilLost(PlainCameraSource()), ResponseHeader + stream);
        server.join();
        EXPECT_EQ(request, expected);
        EXPECT_EQ(PlainCameraSource().Close().fate, SourceFate::Again);
    }
}

// A camera that answers and then sends nothing: the read that has waited 10 s for a byte fails,
// and the receiver connects again.
TEST(CameraConnectionTest, PlainCameraThatSendsNothingFor10sIsLost) {
    LoopbackCamera camera;
    int connection = OpenAnsweredPlainCamera(camera);
    EXPECT_EQ(ReadUntilLost(PlainCameraSource()), ResponseHeader);
    EXPECT_EQ(PlainCameraSource().Close().fate, SourceFate::Again);
    close(connection);
}

// The bytes received and not yet read are what a read would deliver without waiting, which the
// receiver asks before it reads on past a frame.
TEST(CameraConnectionTest, PlainCameraTellsTheBytesWaiting) {
    LoopbackCamera camera;
    int connection = OpenAnsweredPlainCamera(camera);
    for (int look = 0; look < 500 && PlainCameraSource().BytesWaiting() < ResponseHeader.size();
         ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(PlainCameraSource().BytesWaiting(), ResponseHeader.size());
    BYTE buffer[10];
    ULONG delivered = 0;
    ASSERT_TRUE(PlainCameraSource().Read(buffer, sizeof buffer, &delivered));
    EXPECT_EQ(PlainCameraSource().BytesWaiting(), ResponseHeader.size() - delivered);
    close(connection);
    PlainCameraSource().Close();
}

// An HTTP/1.1 answer in chunks of one byte each, from the camera of a URL: the receiver gets
// the body without the chunk framing, and the boundary that the answer's Content-Type names.
TEST(CameraConnectionTest, CameraUrlDeliversAChunkedBodyWithoutItsFraming) {
    LoopbackCamera camera;
    std::string url = "http://127.0.0.1:" + std::to_string(camera.port()) + "/cam?x=1";
    char* arguments[] = {const_cast<char*>("kelvano"), url.data()};
    ScanCommandLine(2, arguments);
    const std::string body =
        "--ffmpeg\r\nContent-type: image/jpeg\r\n\r\n\xFF\xD8 data \xFF\xD9\r\n";
    std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                         "Content-Type: multipart/x-mixed-replace;boundary=\"ffmpeg\"\r\n\r\n";
    for (char byte : body) {
        answer += "1\r\n" + std::string(1, byte) + "\r\n";
    }
    answer += "0\r\n\r\n";
    std::string request;
    std::thread server = camera.ServeAnswer(answer, &request);
    StreamForm form{};
    SourceEnding ending{};
    ASSERT_TRUE(CameraUrlSource().Open(&form, &ending));
    EXPECT_EQ(form.cut, PartCut::Multipart);
    EXPECT_STREQ(form.boundary, "ffmpeg");
    EXPECT_EQ(ReadUntilLost(CameraUrlSource()), body);
    server.join();
    EXPECT_EQ(request, "GET /cam?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(camera.port()) +
                           "\r\n\r\n");
    EXPECT_EQ(CameraUrlSource().Close().fate, SourceFate::Ended);
    CameraUrlOption = CameraUrl{};
}

} // namespace
