// The camera connection against scripted cameras: how each kind of answer ends and what that
// ending tells the retry policy (lasting, a refused login), the silence and header clocks, and
// a staging area that fills up.
#include "net/http_stream.h"
#include "tests/net/scripted_camera.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Room for 101 receive blocks, shared by the tests that are not about a full staging area. They
// can share it because googletest runs the tests of one process one after another.
BYTE Staging[101 * HttpStream::ReceiveBlock];

const std::string Multipart = "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n";
// One complete part: the four body bytes FF D8 FF D9 are a JPEG's start and end markers and match
// the Content-Length of 4. The line break after them belongs to the multipart framing, not to the
// body.
const std::string Part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n"
                         "\xFF\xD8\xFF\xD9\r\n";

// Everything the stream delivers until it ends.
std::string ReadToEnd(HttpStream& stream) {
    // Read may deliver fewer bytes than the buffer holds, so only the delivered count is appended.
    // Once it returns false the stream has ended and Outcome() tells why.
    std::string received;
    BYTE buffer[4096];
    ULONG delivered;
    while (stream.Read(buffer, sizeof buffer, &delivered)) {
        received.append(reinterpret_cast<char*>(buffer), delivered);
    }
    return received;
}

// One answer of the camera and the outcome it must lead to. The answer is a function of the
// request, so that a case can reply differently once credentials arrive.
struct EndingCase {
    const char* name;
    std::function<Script(const std::string& request)> answer;
    bool withCredentials;
    bool bodyOpened; // Open gives the body
    HttpEnd end;
    long status;
    bool lasting;
    bool loginRefused;
    const char* text; // how the told text begins
};

// A script of one step, sent without a pause because pauseMs defaults to 0.
Script Plain(std::string bytes) {
    return {{std::move(bytes)}};
}

// The line break in front ties the match to the start of a header line, so a field such as
// Proxy-Authorization does not count.
bool HasCredentials(const std::string& request) {
    return request.find("\r\nAuthorization: ") != std::string::npos;
}

const std::string Unauthorized =
    Answer("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n", "");

// Of these endings only a stream that closes after its parts is not lasting. loginRefused needs a
// 401 or 403 that comes after credentials were due: a 401 without a configured login does not set
// it, nor does a 403 that comes without any challenge before it. Endings of the kind Failed report
// status 0, even where a status line had arrived.
const EndingCase EndingCases[] = {
    {"StreamEndsAfterItsParts",
     [](const std::string&) { return Plain(Answer("HTTP/1.1 200 OK", Multipart, Part + Part)); },
     false, true, HttpEnd::Closed, 200, false, false, "the camera ended the stream"},
    {"WrongPassword", [](const std::string&) { return Plain(Unauthorized); }, true, false,
     HttpEnd::Status, 401, true, true, "401 Unauthorized"},
    {"NoPasswordAsked", [](const std::string&) { return Plain(Unauthorized); }, false, false,
     HttpEnd::Status, 401, true, false, "401 Unauthorized"},
    {"CredentialsForbidden",
     [](const std::string& request) {
         // The first request gets the 401 challenge; the repeated one, now with an Authorization
         // line, gets the 403.
         return Plain(HasCredentials(request) ? Answer("HTTP/1.1 403 Forbidden", "", "")
                                              : Unauthorized);
     },
     true, false, HttpEnd::Status, 403, true, true, "403 Forbidden"},
    {"ForbiddenBeforeAnyCredentials",
     [](const std::string&) { return Plain(Answer("HTTP/1.1 403 Forbidden", "", "")); }, true,
     false, HttpEnd::Status, 403, true, false, "403 Forbidden"},
    {"Unavailable",
     [](const std::string&) {
         return Plain(Answer("HTTP/1.1 503 Service Unavailable", "", "busy"));
     },
     false, false, HttpEnd::Status, 503, true, false, "503 Service Unavailable"},
    {"NoContent",
     [](const std::string&) {
         // Written out by hand because Answer adds a Content-Length field, which a 204 must not
         // have.
         return Plain("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
     },
     false, false, HttpEnd::NoStream, 204, true, false, "204 No Content"},
    {"EmptyAnswer", [](const std::string&) { return Plain(Answer("HTTP/1.1 200 OK", "", "")); },
     false, false, HttpEnd::NoStream, 200, true, false, "the answer is empty"},
    {"WebPage",
     [](const std::string&) {
         return Plain(Answer("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", "<html></html>"));
     },
     false, false, HttpEnd::NoStream, 200, true, false,
     "the answer is text/html, not a stream of pictures"},
    {"BadChunkSize",
     [](const std::string&) {
         // The first chunk is sound: 5 bytes, "--fra". The next size line, "zz", is not
         // hexadecimal, so Open already gives the body and the failure comes while reading.
         return Plain("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + Multipart + "\r\n" +
                      "5\r\n--fra\r\nzz\r\nme\r\n");
     },
     false, true, HttpEnd::Failed, 0, true, false, "the stream's chunked coding is broken"},
    {"ThousandDigitChunkSize",
     [](const std::string&) {
         // Every digit is valid hexadecimal, but a thousand of them are far beyond any 64-bit
         // size, so this tests overflow and not syntax.
         return Plain("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + Multipart + "\r\n" +
                      std::string(1000, '1') + "\r\n--frame\r\n");
     },
     false, true, HttpEnd::Failed, 0, true, false, "the stream's chunked coding is broken"},
    {"MegabyteHeaderLine",
     [](const std::string&) {
         // 1 << 20 is 1,048,576 characters in a single line, which runs into the limit for one
         // line before the one for the whole header.
         return Plain("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'x') + "\r\n\r\n");
     },
     false, false, HttpEnd::Failed, 0, true, false, "a response header line is longer than 100 KB"},
    {"HundredThousandHeaderLines",
     [](const std::string&) {
         std::string lines;
         // Each line is at most 15 bytes, far below the limit for one line, but together they come
         // to about 1.49 MB, so only the limit for the whole header can stop them.
         for (int index = 0; index < 100000; ++index) {
             lines += "X-Line: " + std::to_string(index) + "\r\n";
         }
         return Plain("HTTP/1.1 200 OK\r\n" + lines + "\r\n");
     },
     false, false, HttpEnd::Failed, 0, true, false, "the response header is longer than 300 KB"},
    {"NotHttp", [](const std::string&) { return Plain("SSH-2.0-OpenSSH_9.2\r\n"); }, false, false,
     HttpEnd::Failed, 0, true, false, ""},
};

// googletest finds this overload by its parameter type and uses it in messages; without it the
// case would be printed as raw bytes.
void PrintTo(const EndingCase& ending, std::ostream* stream) {
    *stream << ending.name;
}

class EndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, EndsAsTheAnswerSays) {
    const EndingCase& ending = GetParam();
    ScriptedCamera camera(ending.answer);
    std::string url = camera.Url("/video.cgi");
    // The target holds a pointer into url, so url has to live as long as the target is used.
    HttpCamera target{url.c_str(),
                      ending.withCredentials ? "ann" : nullptr,
                      ending.withCredentials ? "secret" : nullptr,
                      false,
                      true,
                      nullptr};
    HttpStream stream(Staging);
    ASSERT_EQ(stream.Open(target), ending.bodyOpened) << stream.Outcome().text;
    // Where Open refuses the answer the outcome is already set. An opened body has to be read to
    // its end first, since its ending shows up only there.
    if (ending.bodyOpened) {
        ReadToEnd(stream);
    }
    EXPECT_EQ(stream.Phase(), HttpPhase::Ended);
    const HttpOutcome& outcome = stream.Outcome();
    EXPECT_EQ(outcome.end, ending.end) << outcome.text;
    EXPECT_EQ(outcome.status, ending.status);
    EXPECT_EQ(outcome.lasting, ending.lasting);
    EXPECT_EQ(outcome.loginRefused, ending.loginRefused);
    // rfind with position 0 tests for a prefix, so a case can give just the beginning of a longer
    // message.
    EXPECT_EQ(std::string(outcome.text).rfind(ending.text, 0), 0u) << outcome.text;
    stream.Close();
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Answers, EndingTest, testing::ValuesIn(EndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpStreamTest, ACameraThatIsNotThereIsTriedAgainAtOnce) {
    std::string url;
    {
        // This camera lives just long enough to get a free port. Its destructor closes the
        // listener, so the connection attempt below finds nobody on that port.
        ScriptedCamera gone([](const std::string&) { return Script{}; });
        url = gone.Url();
    }
    HttpStream stream(Staging);
    HttpCamera target{url.c_str(), nullptr, nullptr, false, true, nullptr};
    EXPECT_FALSE(stream.Open(target));
    EXPECT_EQ(stream.Outcome().end, HttpEnd::Failed);
    EXPECT_FALSE(stream.Outcome().lasting);
}

// A staging area of one receive block: every further block of a round pauses the transfer
// until the reader has emptied the area, and no byte is lost or reordered.
TEST(HttpStreamTest, AFullStagingAreaPausesTheTransferAndLosesNothing) {
    std::string body;
    // Running numbers ("0,1,2,") up to 3 MiB make each place in the body recognisable, so a lost
    // or swapped block cannot go unnoticed as it could in a repeating pattern.
    for (int index = 0; body.size() < 3 * 1024 * 1024; ++index) {
        body += std::to_string(index) + ",";
    }
    ScriptedCamera camera(
        [&body](const std::string&) { return Plain(Answer("HTTP/1.1 200 OK", Multipart, body)); });
    std::string url = camera.Url();
    static BYTE oneBlock[HttpStream::ReceiveBlock];
    HttpStream stream(oneBlock);
    ASSERT_TRUE(stream.Open({url.c_str(), nullptr, nullptr, false, true, nullptr}));
    std::string received;
    BYTE buffer[1000];
    ULONG delivered;
    while (stream.Read(buffer, sizeof buffer, &delivered)) {
        received.append(reinterpret_cast<char*>(buffer), delivered);
    }
    EXPECT_EQ(stream.Outcome().end, HttpEnd::Closed) << stream.Outcome().text;
    EXPECT_EQ(received.size(), body.size());
    // Compared as a bool, so that a failure does not print both bodies of 3 MB.
    EXPECT_TRUE(received == body);
    // Proves that the staging area did fill up; without a pause the comparison above would say
    // nothing about resuming.
    EXPECT_GT(stream.Pauses(), 0u);
}

// A byte every second is no silence, however long it goes on; ten seconds without one is.
TEST(HttpStreamTest, AByteASecondIsNoSilenceAndTenSecondsWithoutOneIs) {
    ScriptedCamera camera([](const std::string&) {
        Script script = {
            {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + Multipart + "\r\n"}};
        // The chunked coding's own bytes count too: a chunk's size line that takes 14 s.
        for (char byte : std::string("1;slow-size-line\r\nx\r\n")) {
            script.push_back({std::string(1, byte), 700});
        }
        // Keeps the connection open well past the 10 s limit. Without this step the camera would
        // close when the script ends, and the stream would end by that and not by silence.
        script.push_back({"", 30000});
        return script;
    });
    std::string url = camera.Url();
    HttpStream stream(Staging);
    ASSERT_TRUE(stream.Open({url.c_str(), nullptr, nullptr, false, true, nullptr}));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadToEnd(stream), "x");
    EXPECT_EQ(stream.Outcome().end, HttpEnd::Silent);
    EXPECT_STREQ(stream.Outcome().text, "no data for 10 s");
    EXPECT_FALSE(stream.Outcome().lasting);
    // 14.7 s of slow bytes and then 10 s of silence make 24.7 s. A clock that missed some of the
    // slow bytes would end the stream sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(24));
    // The stream leaves reconnecting to its caller: the silence brought no second connection.
    EXPECT_EQ(camera.Connections(), 1);
}

// The time a viewer spends away from reading (a Snapshot box open, say) is not silence.
TEST(HttpStreamTest, TimeAwayFromReadingIsNoSilence) {
    ScriptedCamera camera([](const std::string&) {
        // "y" follows 13 s after "x", more than the 10 s limit. A clock that ran on while nobody
        // was reading would therefore end the stream before it came.
        return Script{{"HTTP/1.1 200 OK\r\n" + Multipart + "\r\nx"}, {"y", 13000}};
    });
    std::string url = camera.Url();
    HttpStream stream(Staging);
    ASSERT_TRUE(stream.Open({url.c_str(), nullptr, nullptr, false, true, nullptr}));
    BYTE byte;
    ULONG delivered;
    ASSERT_TRUE(stream.Read(&byte, 1, &delivered));
    EXPECT_EQ(byte, 'x');
    // 11 s away, then the camera's next byte 2 s into the next read.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    ASSERT_TRUE(stream.Read(&byte, 1, &delivered)) << stream.Outcome().text;
    EXPECT_EQ(byte, 'y');
}

TEST(HttpStreamTest, AResponseHeaderMustBeCompleteWithinTenSeconds) {
    ScriptedCamera camera([](const std::string&) {
        Script script = {{"HTTP/1.1 200 OK\r\n"}};
        // 40 lines at 500 ms take 20 s and the closing blank line is not sent. No gap comes near
        // the silence limit, so only a clock over the whole header can end this at 10 s.
        for (int line = 0; line < 40; ++line) {
            script.push_back({"X-Line: " + std::to_string(line) + "\r\n", 500});
        }
        return script;
    });
    std::string url = camera.Url();
    HttpStream stream(Staging);
    EXPECT_FALSE(stream.Open({url.c_str(), nullptr, nullptr, false, true, nullptr}));
    EXPECT_EQ(stream.Outcome().end, HttpEnd::Failed);
    // Unlike silence in an open stream, a header that does not get finished counts as lasting.
    EXPECT_TRUE(stream.Outcome().lasting);
    EXPECT_STREQ(stream.Outcome().text, "the response header was not complete within 10 s");
}

} // namespace
