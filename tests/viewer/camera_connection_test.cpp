// The HTTP camera connection against a loopback server of the test's own: the request it
// sends, the response header it skips, and the new connection after the camera closed.
#include "viewer/frame_source.h"
#include "viewer/viewer_options.h"

#include <arpa/inet.h>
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

    // Takes one connection: reads the request up to its blank line, answers with the response
    // header and `stream`, and closes the connection.
    std::thread Serve(std::string stream, std::string* request) {
        return std::thread([this, stream, request] {
            int connection = accept(listener_, nullptr, nullptr);
            char byte;
            while (request->find("\r\n\r\n") == std::string::npos &&
                   read(connection, &byte, 1) == 1) {
                request->push_back(byte);
            }
            std::string answer = ResponseHeader + stream;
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
std::string ReadUntilLost() {
    std::string received;
    BYTE buffer[100];
    ULONG delivered;
    while (CameraSource().Read(buffer, sizeof buffer, &delivered)) {
        received.append(reinterpret_cast<char*>(buffer), delivered);
    }
    return received;
}

TEST(CameraConnectionTest, SendsAWellFormedRequestAndSkipsTheResponseHeader) {
    LoopbackCamera camera;
    std::string options = "/h/a127.0.0.1/p" + std::to_string(camera.port());
    ScanViewerOptions(options.c_str());
    const std::string expected =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(camera.port()) + "\r\n\r\n";
    for (const char* stream : {"first connection's frames", "second connection's frames"}) {
        std::string request;
        std::thread server = camera.Serve(stream, &request);
        ASSERT_TRUE(CameraSource().Connect());
        EXPECT_EQ(ReadUntilLost(), stream);
        server.join();
        EXPECT_EQ(request, expected);
        EXPECT_TRUE(CameraSource().CloseLost());
    }
}

} // namespace
