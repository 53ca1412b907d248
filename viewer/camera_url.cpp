// ScanCameraUrl: the URL taken apart into the place fetched, the texts shown to the user (never
// with the credentials, nor with the query, where some cameras want their password) and the
// credentials, which go to the connection apart from the URL.
#include "viewer/camera_url.h"

#include "common/text_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct Span {
    const char* start;
    size_t length;
};

// The schemes a camera URL may have; a URL without a port is given none, the connection's
// library knowing each scheme's own.
constexpr const char* CameraSchemes[] = {"http", "https", "rtsp"};

// A URL cut at its delimiters, before any part is checked.
struct UrlParts {
    const char* scheme;
    bool hasUserInfo;
    Span userInfo, host, path, query;
};

// The scheme the text begins with, "://" included, or a null pointer.
const char* SchemeOf(const char* text) {
    for (const char* scheme : CameraSchemes) {
        if (StartsWithCaseless(text, std::strlen(text), scheme) &&
            std::strncmp(text + std::strlen(scheme), "://", 3) == 0) {
            return scheme;
        }
    }
    return nullptr;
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

// The span with its percent escapes decoded, into a zero-terminated text of `size` bytes. A
// control character, escaped, would reach the request's header as a line end or worse: it is
// refused.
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
            if (low < 0) {
                return false;
            }
            c = static_cast<char>(high << 4 | low);
            index += 2;
        }
        if (IsControlCharacter(c) || length + 1 >= size) {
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

// host[:port]: a name or IPv4 address, or an IPv6 address in brackets; a port of 1 to 65535,
// leading zeros allowed. `name` gets the host without the port, `port` the port's number or 0.
bool ScanHostAndPort(Span span, Span* name, unsigned* port) {
    const char* at = span.start;
    const char* end = span.start + span.length;
    if (at < end && *at == '[') {
        const char* close = at + 1;
        while (close < end && IsIpv6Character(*close)) {
            ++close;
        }
        if (close == at + 1 || close == end || *close != ']') {
            return false;
        }
        at = close + 1;
    } else {
        while (at < end && IsHostCharacter(*at)) {
            ++at;
        }
        if (at == span.start) {
            return false;
        }
    }
    *name = {span.start, static_cast<size_t>(at - span.start)};
    *port = 0;
    if (at == end) {
        return true;
    }
    if (*at++ != ':' || at == end) {
        return false;
    }
    for (; at < end; ++at) {
        if (!IsDigit(*at) || *port * 10 + static_cast<unsigned>(*at - '0') > 65535) {
            return false;
        }
        *port = *port * 10 + static_cast<unsigned>(*at - '0');
    }
    return *port >= 1;
}

bool IsPathAndQuery(Span span) {
    for (size_t index = 0; index < span.length; ++index) {
        if (!IsUrlCharacter(span.start[index])) {
            return false;
        }
    }
    return true;
}

// The URL cut as the scanner cuts it: the authority ends at the first "/", "?" or "#", the
// credentials at its last "@".
UrlParts Split(const char* text, const char* scheme) {
    UrlParts parts{scheme, false, {"", 0}, {"", 0}, {"/", 1}, {"", 0}};
    const char* authority = text + std::strlen(scheme) + 3;
    size_t authorityLength = std::strcspn(authority, "/?#");
    parts.host = {authority, authorityLength};
    for (size_t index = authorityLength; index-- > 0;) {
        if (authority[index] == '@') {
            parts.hasUserInfo = true;
            parts.userInfo = {authority, index};
            parts.host = {authority + index + 1, authorityLength - index - 1};
            break;
        }
    }
    const char* rest = authority + authorityLength;
    size_t pathLength = std::strcspn(rest, "?#");
    if (pathLength > 0) {
        parts.path = {rest, pathLength};
    }
    if (rest[pathLength] == '?') {
        parts.query = {rest + pathLength, std::strcspn(rest + pathLength, "#")};
    }
    return parts;
}

// scheme://host[:port] with the port as a number, then the path and the query given.
bool Format(char* text, bool withScheme, const UrlParts& parts, Span name, unsigned port,
            Span query) {
    char portText[12] = ""; // ":" and an unsigned number
    if (port != 0) {
        std::snprintf(portText, sizeof portText, ":%u", port);
    }
    int length =
        std::snprintf(text, LongestCameraUrl, "%s%s%.*s%s%.*s%.*s", withScheme ? parts.scheme : "",
                      withScheme ? "://" : "", static_cast<int>(name.length), name.start, portText,
                      static_cast<int>(parts.path.length), parts.path.start,
                      static_cast<int>(query.length), query.start);
    return length > 0 && static_cast<size_t>(length) < LongestCameraUrl;
}

// Where the credentials of a URL that was not understood may end: its last "@" before the
// first "?", as a password may hold an unescaped "/" or "#" and a query an "@". Null for none.
const char* RefusedUrlCredentialsEnd(const char* authority) {
    const char* query = authority + std::strcspn(authority, "?");
    const char* at = nullptr;
    for (const char* position = authority; position < query; ++position) {
        at = *position == '@' ? position : at;
    }
    return at;
}

void Overwrite(Span span) {
    std::memset(const_cast<char*>(span.start), '*', span.length);
}

} // namespace

CameraUrl CameraUrlOption;
CameraTransport RtspTransportOption = CameraTransport::Either;

bool IsCameraUrl(const char* argument) {
    return SchemeOf(argument) != nullptr;
}

bool ScanCameraUrl(const char* text, CameraUrl* url) {
    const char* scheme = SchemeOf(text);
    if (scheme == nullptr || std::strlen(text) >= LongestCameraUrl) {
        return false;
    }
    CameraUrl scanned{};
    UrlParts parts = Split(text, scheme);
    Span name;
    unsigned port;
    if ((parts.hasUserInfo && !ScanCredentials(parts.userInfo, &scanned)) ||
        !ScanHostAndPort(parts.host, &name, &port) || !IsPathAndQuery(parts.path) ||
        !IsPathAndQuery(parts.query) ||
        !Format(scanned.address, true, parts, name, port, parts.query) ||
        !Format(scanned.shown, true, parts, name, port, {"", 0}) ||
        !Format(scanned.place, false, parts, name, port, {"", 0})) {
        return false;
    }
    scanned.given = true;
    scanned.rtsp = std::strcmp(scheme, "rtsp") == 0;
    *url = scanned;
    return true;
}

void ShowRefusedUrl(const char* argument, char* text, size_t size) {
    const char* authority = std::strstr(argument, "://") + 3;
    const char* credentialsEnd = RefusedUrlCredentialsEnd(authority);
    const char* host = credentialsEnd != nullptr ? credentialsEnd + 1 : authority;
    std::snprintf(text, size, "%.*s%.*s", static_cast<int>(authority - argument), argument,
                  static_cast<int>(std::strcspn(host, "?#")), host);
    for (char* position = text; *position != '\0'; ++position) {
        *position = ShownCharacter(*position);
    }
}

void HideUrlSecrets(char* argument) {
    const char* scheme = SchemeOf(argument);
    if (scheme == nullptr) {
        return;
    }
    CameraUrl scanned{};
    UrlParts parts = Split(argument, scheme);
    if (!ScanCameraUrl(argument, &scanned)) {
        const char* authority = argument + std::strlen(scheme) + 3;
        const char* credentialsEnd = RefusedUrlCredentialsEnd(authority);
        parts.hasUserInfo = credentialsEnd != nullptr;
        if (parts.hasUserInfo) {
            parts.userInfo = {authority, static_cast<size_t>(credentialsEnd - authority)};
        }
        const char* query = std::strchr(authority, '?');
        parts.query = query != nullptr ? Span{query, std::strlen(query)} : Span{"", 0};
    }
    if (parts.hasUserInfo) {
        const char* colon =
            static_cast<const char*>(std::memchr(parts.userInfo.start, ':', parts.userInfo.length));
        if (colon != nullptr) {
            Overwrite({colon + 1, static_cast<size_t>(parts.userInfo.start + parts.userInfo.length -
                                                      colon - 1)});
        }
    }
    if (parts.query.length > 1) {
        Overwrite({parts.query.start + 1, parts.query.length - 1});
    }
}

bool TakePasswordFile(const char* path, CameraUrl* url, const char** why) {
    if (!url->hasUser) {
        *why = "the camera URL names no user";
        return false;
    }
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        *why = std::strerror(errno);
        return false;
    }
    char line[sizeof url->password + 1];
    bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read) {
        *why = "the file is empty";
        return false;
    }
    size_t length = std::strcspn(line, "\r\n");
    line[length] = '\0';
    for (size_t index = 0; index < length; ++index) {
        if (IsControlCharacter(line[index])) {
            *why = "the password holds a control character";
            return false;
        }
    }
    if (length >= sizeof url->password) {
        *why = "the password is longer than 255 bytes";
        return false;
    }
    std::memcpy(url->password, line, length + 1);
    url->hasPassword = true;
    return true;
}
