/*
 * Judges the bytes of a request as they arrive and, once it is whole, picks out the two things the
 * server acts on. ClassifyRequest keeps no state between calls: it gets all bytes received so far
 * and starts again from the first one. ReadRequestFields checks nothing a second time, so it may
 * be called only on bytes for which ClassifyRequest returned Stream. The views it returns point
 * into the caller's buffer and are valid no longer than that.
 */
#include "tools/camserver/http_request.h"

#include <cctype>
#include <string_view>

namespace {

// The request of the camera client this server stands in for.
constexpr std::string_view kShortRequest = "GET / HTTP:1.1\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";

bool IsVisible(char c) {
    return c > ' ' && c < 0x7F;
}

bool AllVisible(std::string_view text) {
    for (char c : text) {
        if (!IsVisible(c)) {
            return false;
        }
    }
    return !text.empty();
}

// "GET", a blank, a target, a blank, "HTTP/1." and a digit.
bool IsStreamRequestLine(std::string_view line) {
    constexpr std::string_view method = "GET ";
    constexpr std::string_view version = " HTTP/1.";
    // At least 14 characters: the method with its blank, one target character, the version and the
    // digit, as in "GET / HTTP/1.1". The cuts below rely on this length.
    if (line.substr(0, method.size()) != method || line.size() < method.size() + 10) {
        return false;
    }
    char digit = line.back();
    line.remove_suffix(1);
    if (digit < '0' || digit > '9' || line.substr(line.size() - version.size()) != version) {
        return false;
    }
    line.remove_prefix(method.size());
    line.remove_suffix(version.size());
    // No blank passes here, so an accepted line has exactly two, which is how ReadRequestFields
    // finds the target.
    return AllVisible(line);
}

// "Name: value", the name visible characters without a colon, the value printable text.
bool IsHeaderField(std::string_view line) {
    size_t colon = line.find(':');
    // AllVisible refuses an empty text, so a line that begins with its colon fails too.
    if (colon == std::string_view::npos || !AllVisible(line.substr(0, colon))) {
        return false;
    }
    for (char c : line.substr(colon + 1)) {
        if ((c < ' ' && c != '\t') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Every complete line behind the request line is a header field.
bool FieldsWellFormed(std::string_view fields) {
    size_t end;
    // A last line without its CR LF is not judged yet; a later call sees it whole.
    while ((end = fields.find(kLineEnd)) != std::string_view::npos) {
        if (end == 0) {
            return true;
        }
        if (!IsHeaderField(fields.substr(0, end))) {
            return false;
        }
        fields.remove_prefix(end + kLineEnd.size());
    }
    return true;
}

// Bytes that no request line can hold (a bare LF included): garbage is refused before its
// line ends.
bool StartsLikeRequest(std::string_view text) {
    for (char c : text) {
        // A CR passes, because it may be the last byte received, with its LF still on the way.
        if ((c < ' ' && c != '\r') || c >= 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

RequestVerdict ClassifyRequest(const char* data, size_t length) {
    std::string_view received(data, length);
    if (received.substr(0, kShortRequest.size()) == kShortRequest) {
        return RequestVerdict::Stream;
    }
    if (length < kShortRequest.size() && kShortRequest.substr(0, length) == received) {
        return RequestVerdict::Incomplete;
    }
    size_t lineEnd = received.find(kLineEnd);
    std::string_view firstLine = received.substr(0, lineEnd);
    if (!StartsLikeRequest(firstLine) ||
        (lineEnd != std::string_view::npos && !IsStreamRequestLine(firstLine))) {
        return RequestVerdict::BadRequest;
    }
    if (lineEnd != std::string_view::npos) {
        std::string_view fields = received.substr(lineEnd + kLineEnd.size());
        if (!FieldsWellFormed(fields)) {
            return RequestVerdict::BadRequest;
        }
        // The request line's CR LF counts as the first half of an empty request's blank line.
        if (received.find(kBlankLine, lineEnd) != std::string_view::npos) {
            return RequestVerdict::Stream;
        }
    }
    // The limit is tested last, so a request that is complete at exactly 4096 bytes still gets its
    // stream, while a full buffer never stays Incomplete.
    return length >= kLargestRequest ? RequestVerdict::BadRequest : RequestVerdict::Incomplete;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // tolower takes only unsigned char values and EOF, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

RequestFields ReadRequestFields(const char* data, size_t length) {
    std::string_view received(data, length);
    if (received.substr(0, kShortRequest.size()) == kShortRequest) {
        return {"/", {}};
    }
    size_t lineEnd = received.find(kLineEnd);
    std::string_view line = received.substr(0, lineEnd);
    // "GET /a HTTP/1.1" has its blanks at 3 and 6, so the target starts at 4 and is 2 characters
    // long.
    size_t targetStart = line.find(' ') + 1;
    RequestFields fields = {line.substr(targetStart, line.rfind(' ') - targetStart), {}};
    std::string_view rest = received.substr(lineEnd + kLineEnd.size());
    size_t end;
    while ((end = rest.find(kLineEnd)) != std::string_view::npos && end != 0) {
        std::string_view field = rest.substr(0, end);
        size_t colon = field.find(':');
        // Of several Authorization fields the last one counts.
        if (SameLetters(field.substr(0, colon), "Authorization")) {
            fields.authorization = TrimBlanks(field.substr(colon + 1));
        }
        rest.remove_prefix(end + kLineEnd.size());
    }
    return fields;
}
