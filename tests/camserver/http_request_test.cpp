#include <gtest/gtest.h>

#include <string>

#include "tools/camserver/http_request.h"

namespace {

RequestVerdict Classify(const std::string& request) {
    return ClassifyRequest(request.data(), request.size());
}

TEST(CamserverHttpRequest, Verdicts) {
    struct Case {
        std::string request;
        RequestVerdict verdict;
    };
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
        EXPECT_EQ(Classify(c.request), c.verdict) << c.request.substr(0, 40);
    }
}

// A request that arrives a byte at a time is judged the same as a whole one, and never
// before its end.
TEST(CamserverHttpRequest, ByteByByteReachesTheSameVerdictAtTheEnd) {
    for (const std::string& request :
         {std::string("GET / HTTP:1.1\r\n"), std::string("GET / HTTP/1.1\r\nHost: a\r\n\r\n")}) {
        for (size_t length = 1; length < request.size(); ++length) {
            EXPECT_EQ(ClassifyRequest(request.data(), length), RequestVerdict::Incomplete)
                << request << " " << length;
        }
        EXPECT_EQ(Classify(request), RequestVerdict::Stream);
    }
}

} // namespace
