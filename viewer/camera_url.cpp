// ScanCameraUrl: the URL taken apart into the place fetched, the texts shown to the user (never
// with the credentials, nor with the query, where some cameras want their password) and the
// credentials, which go to the connection apart from the URL.
#include "viewer/camera_url.h"

#include <cstdio>
#include <cstring>

namespace {

struct Span {
    const char* start;
    size_t length;
};

bool StartsWithCaseless(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        char lower = *text >= 'A' && *text <= 'Z' ? *text + 32 : *text;
        if (lower != *prefix) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool IsIpv6Character(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Printable ASCII without the blank: what a path, a query and the credentials are made of.
bool IsUrlCharacter(char c) {
    return c > ' ' && c < 0x7F;
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// The span with its percent escapes decoded, into a zero-terminated text of `size` bytes.
bool Decode(Span span, char* text, size_t size) {
    size_t length = 0;
    for (size_t index = 0; index < span.length; ++index) {
        char c = span.start[index];
        if (!IsUrlCharacter(c)) {
            return false;
        }
        if (c == '%') {
            int high = index + 2 < span.length ? HexValue(span.start[index + 1]) : -1;
            int low = high >= 0 ? HexValue(span.start[index + 2]) : -1;
            if (low < 0 || (high == 0 && low == 0)) {
                return false;
            }
            c = static_cast<char>(high << 4 | low);
            index += 2;
        }
        if (length + 1 >= size) {
            return false;
        }
        text[length++] = c;
    }
    text[length] = '\0';
    return true;
}

bool ScanCredentials(Span userInfo, CameraUrl* url) {
    const char* colon = static_cast<const char*>(std::memchr(userInfo.start, ':', userInfo.length));
    size_t userLength = colon ? static_cast<size_t>(colon - userInfo.start) : userInfo.length;
    url->hasUser = true;
    url->hasPassword = colon != nullptr;
    if (!Decode({userInfo.start, userLength}, url->user, sizeof url->user)) {
        return false;
    }
    if (!url->hasPassword) {
        url->password[0] = '\0';
        return true;
    }
    return Decode({colon + 1, userInfo.length - userLength - 1}, url->password,
                  sizeof url->password);
}

// host[:port]: a name or IPv4 address, or an IPv6 address in brackets; a port of 1 to 65535.
bool IsHostAndPort(Span span) {
    const char* at = span.start;
    const char* end = span.start + span.length;
    if (at < end && *at == '[') {
        const char* close = ++at;
        while (close < end && IsIpv6Character(*close)) {
            ++close;
        }
        if (close == at || close == end || *close != ']') {
            return false;
        }
        at = close + 1;
    } else {
        const char* name = at;
        while (at < end && IsHostCharacter(*at)) {
            ++at;
        }
        if (at == name) {
            return false;
        }
    }
    if (at == end) {
        return true;
    }
    if (*at++ != ':' || at == end || end - at > 5) {
        return false;
    }
    unsigned port = 0;
    for (; at < end; ++at) {
        if (!IsDigit(*at)) {
            return false;
        }
        port = port * 10 + static_cast<unsigned>(*at - '0');
    }
    return port >= 1 && port <= 65535;
}

bool IsPathAndQuery(Span span) {
    for (size_t index = 0; index < span.length; ++index) {
        if (!IsUrlCharacter(span.start[index])) {
            return false;
        }
    }
    return true;
}

bool Format(char* text, const char* format, const char* scheme, Span host, Span path, Span query) {
    int length = std::snprintf(
        text, LongestCameraUrl, format, scheme, static_cast<int>(host.length), host.start,
        static_cast<int>(path.length), path.start, static_cast<int>(query.length), query.start);
    return length > 0 && static_cast<size_t>(length) < LongestCameraUrl;
}

} // namespace

CameraUrl CameraUrlOption;
CameraTransport RtspTransportOption = CameraTransport::Either;

bool IsCameraUrl(const char* argument) {
    return StartsWithCaseless(argument, "http://") || StartsWithCaseless(argument, "https://") ||
           StartsWithCaseless(argument, "rtsp://");
}

bool ScanCameraUrl(const char* text, CameraUrl* url) {
    if (!IsCameraUrl(text) || std::strlen(text) >= LongestCameraUrl) {
        return false;
    }
    CameraUrl scanned{};
    const char* scheme = StartsWithCaseless(text, "https://")  ? "https"
                         : StartsWithCaseless(text, "rtsp://") ? "rtsp"
                                                               : "http";
    const char* authority = text + std::strlen(scheme) + 3;
    size_t authorityLength = std::strcspn(authority, "/?#");
    const char* at = nullptr;
    for (size_t index = 0; index < authorityLength; ++index) {
        at = authority[index] == '@' ? authority + index : at;
    }
    Span host = {authority, authorityLength};
    if (at != nullptr) {
        if (!ScanCredentials({authority, static_cast<size_t>(at - authority)}, &scanned)) {
            return false;
        }
        host = {at + 1, static_cast<size_t>(authority + authorityLength - at - 1)};
    }
    const char* rest = authority + authorityLength;
    size_t pathLength = std::strcspn(rest, "?#");
    Span path = pathLength > 0 ? Span{rest, pathLength} : Span{"/", 1};
    Span query = {"", 0};
    if (rest[pathLength] == '?') {
        query = {rest + pathLength, std::strcspn(rest + pathLength, "#")};
    }
    if (!IsHostAndPort(host) || !IsPathAndQuery(path) || !IsPathAndQuery(query) ||
        !Format(scanned.address, "%s://%.*s%.*s%.*s", scheme, host, path, query) ||
        !Format(scanned.shown, "%s://%.*s%.*s%.*s", scheme, host, path, {"", 0}) ||
        !Format(scanned.place, "%s%.*s%.*s%.*s", "", host, path, {"", 0})) {
        return false;
    }
    scanned.given = true;
    scanned.rtsp = scheme[0] == 'r';
    *url = scanned;
    return true;
}
