/*
 * Pins down how the camera server judges the bytes a client has sent so far, and what it reads
 * from a request. ClassifyRequest looks at a growing buffer and says whether to wait, to stream or
 * to refuse; ReadRequestFields takes the target and the credentials out of the same bytes. Both
 * work on a pointer and a length, and the tables below hand them texts that are whole, cut short
 * or malformed.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/camserver/http_request.h"

namespace {

// Passes the length along, so zero bytes inside a request are judged too instead of ending it.
RequestVerdict Classify(const std::string& request) {
    return ClassifyRequest(request.data(), request.size());
}

TEST(CamserverHttpRequest, Verdicts) {
    struct Case {
        std::string request;
        RequestVerdict verdict;
    };
    // The form with "HTTP:" is complete after its first line, while HTTP/1.x has to reach the
    // blank line. A text over kLargestRequest is refused although its line has not ended; calling
    // it Incomplete would keep the server reading without bound.
    const Case cases[] = {
        {"GET / HTTP:1.1\r\n", RequestVerdict::Stream},
        {"GET / HTTP:1", RequestVerdict::Incomplete},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:14225\r\n\r\n", RequestVerdict::Stream},
        {"GET /video?x=1 HTTP/1.0\r\n\r\n", RequestVerdict::Stream},
        {"GET / HTTP/1.1\r\nHost: a\r\nUser-Agent: t\tv\r\n\r\n", RequestVerdict::Stream},
        {"GET / HTTP/1.1\r\nHost: a\r\n", RequestVerdict::Incomplete},
        {"GET / HTTP/1.1", RequestVerdict::Incomplete},
        {"GET / HTTP/1.1\r\nHost", RequestVerdict::Incomplete},
        {"GET / HTTP/2.0\r\n\r\n", RequestVerdict::BadRequest},
        {"POST / HTTP/1.1\r\n\r\n", RequestVerdict::BadRequest},
        {"GET  HTTP/1.1\r\n\r\n", RequestVerdict::BadRequest},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", RequestVerdict::BadRequest},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", RequestVerdict::BadRequest},
        {"HELLO\r\n", RequestVerdict::BadRequest},
        {"GET / HTTP/1.1\n\n", RequestVerdict::BadRequest},
        {std::string("\x16\x03\x01\x02\x00", 5), RequestVerdict::BadRequest},
        {"GET /" + std::string(kLargestRequest, 'a'), RequestVerdict::BadRequest},
        {"GET / HTTP/1.1\r\nX: " + std::string(kLargestRequest, 'a'), RequestVerdict::BadRequest},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, because two of the requests are longer than kLargestRequest.
        EXPECT_EQ(Classify(c.request), c.verdict) << c.request.substr(0, 40);
    }
}

// A request that arrives a byte at a time is judged the same as a whole one, and never
// before its end.
TEST(CamserverHttpRequest, ByteByByteReachesTheSameVerdictAtTheEnd) {
    for (const std::string& request :
         {std::string("GET / HTTP:1.1\r\n"), std::string("GET / HTTP/1.1\r\nHost: a\r\n\r\n")}) {
        // Stops one byte short of the whole: the first request has 16 bytes, so lengths 1 to 15
        // must be Incomplete.
        for (size_t length = 1; length < request.size(); ++length) {
            EXPECT_EQ(ClassifyRequest(request.data(), length), RequestVerdict::Incomplete)
                << request << " " << length;
        }
        EXPECT_EQ(Classify(request), RequestVerdict::Stream);
    }
}

TEST(CamserverHttpRequest, TargetAndAuthorization) {
    struct Case {
        std::string request;
        std::string target;
        std::string authorization;
    };
    // The field name matches in any case, blanks and tabs around its value are dropped, and the
    // target keeps its query. Without the field the credentials are empty.
    const Case cases[] = {
        {"GET / HTTP:1.1\r\n", "/", ""},
        {"GET /video.cgi?res=1 HTTP/1.0\r\n\r\n", "/video.cgi?res=1", ""},
        {"GET /cam HTTP/1.1\r\nHost: a\r\nauthorization:  Basic YTpi \t\r\nAccept: */*\r\n\r\n",
         "/cam", "Basic YTpi"},
        {"GET / HTTP/1.1\r\nAUTHORIZATION:Digest a=b\r\n\r\n", "/", "Digest a=b"},
        // A field after the blank line belongs to no request.
        {"GET / HTTP/1.1\r\n\r\nAuthorization: Basic x\r\n", "/", ""},
    };
    for (const Case& c : cases) {
        RequestFields fields = ReadRequestFields(c.request.data(), c.request.size());
        EXPECT_EQ(fields.target, c.target) << c.request;
        EXPECT_EQ(fields.authorization, c.authorization) << c.request;
    }
}

} // namespace
