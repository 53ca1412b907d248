// The camera connection on libcurl's multi interface, driven as a pull stream: a read hands
// out what libcurl has already delivered and otherwise lets it work until more bytes come.
// libcurl delivers the answer's body in blocks into a staging area of fixed size, which a
// single round of libcurl's receiving cannot overflow; should one do so all the same, the
// transfer pauses until the area is read empty. Nothing is allocated per read or per frame
// here; libcurl allocates per connection.
#include "net/http_stream.h"

#include "os2/sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long ConnectTimeout = 10000; // ms
constexpr auto SilenceLimit = std::chrono::seconds(10);
constexpr long LargestRedirects = 5;
constexpr long LongestWait = 1000; // ms, one wait for activity
// libcurl receives at most 100 blocks in one round, and delivers none larger than this.
constexpr size_t ReceiveBlock = CURL_MAX_WRITE_SIZE;
constexpr size_t StagingSize = 101 * ReceiveBlock;
// The body of an error answer is dropped; one this long is not waited for to its end.
constexpr size_t LongestErrorBody = 65536;
constexpr size_t LargestBoundary = 70;

// What the connection in hand has done so far.
struct Transfer {
    bool added;          // the easy handle is in the multi handle
    bool connected;      // a TCP (and TLS) connection is up: the silence clock runs
    bool headerComplete; // a 2xx answer's header has been taken
    bool finished;       // libcurl has ended the transfer with `result`
    bool paused;         // a block waits in libcurl until the staging area is empty
    bool errorBodyCut;   // an error answer's body was too long to wait for
    CURLcode result;
    Clock::time_point lastByte;
    int socketsMade, socketsFailed;
    size_t errorBodyBytes;
    char reason[128];                   // the status line's reason phrase
    char boundary[LargestBoundary + 1]; // the Content-Type's boundary parameter
    char mediaType[64];                 // the Content-Type without its parameters
};

CURLM* Multi;
CURL* Easy;
curl_slist* RequestFields;
char ErrorText[CURL_ERROR_SIZE];
Transfer Current;
HttpOutcome Outcome;
BYTE Staging[StagingSize];
size_t StagedStart, StagedEnd;

bool StartsWithCaseless(const char* text, size_t length, const char* prefix) {
    size_t count = std::strlen(prefix);
    if (length < count) {
        return false;
    }
    for (size_t index = 0; index < count; ++index) {
        char lower = text[index] >= 'A' && text[index] <= 'Z' ? text[index] + 32 : text[index];
        if (lower != prefix[index]) {
            return false;
        }
    }
    return true;
}

long ResponseCode() {
    long code = 0;
    curl_easy_getinfo(Easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool IsSuccess(long code) {
    return code >= 200 && code <= 299;
}

// Text of the camera's that is shown on standard error, cut to `size` with its terminating
// zero; control characters, which a terminal would take as commands, become "?".
void CopyShown(const char* start, const char* stop, char* text, size_t size) {
    size_t count = std::min(static_cast<size_t>(stop - start), size - 1);
    for (size_t index = 0; index < count; ++index) {
        auto byte = static_cast<unsigned char>(start[index]);
        text[index] = (byte < ' ' && byte != '\t') || byte == 0x7F ? '?' : start[index];
    }
    text[count] = '\0';
}

// "HTTP/1.1 401 Unauthorized": the text behind the code, without the line end.
void TakeReasonPhrase(const char* line, size_t length) {
    const char* end = line + length;
    const char* at = std::find(line, end, ' ');
    at = std::find_if(at, end, [](char c) { return c != ' '; });
    at = std::find(at, end, ' ');
    at = std::find_if(at, end, [](char c) { return c != ' '; });
    const char* stop = std::find_if(at, end, [](char c) { return c == '\r' || c == '\n'; });
    CopyShown(at, stop, Current.reason, sizeof Current.reason);
}

// The boundary parameter of "Content-Type: multipart/x-mixed-replace; boundary=NAME", the
// name quoted or not.
void TakeBoundary(const char* line, size_t length) {
    const char* end = line + length;
    for (const char* at = line; at < end; ++at) {
        if (!StartsWithCaseless(at, static_cast<size_t>(end - at), "boundary=")) {
            continue;
        }
        at += 9;
        bool quoted = at < end && *at == '"';
        at += quoted ? 1 : 0;
        const char* stop = std::find_if(at, end, [quoted](char c) {
            return quoted ? c == '"'
                          : (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n');
        });
        size_t count = static_cast<size_t>(stop - at);
        if (count <= LargestBoundary) {
            std::memcpy(Current.boundary, at, count);
            Current.boundary[count] = '\0';
        }
        return;
    }
}

// "Content-Type: text/html; charset=utf-8": "text/html".
void TakeMediaType(const char* line, size_t length) {
    const char* end = line + length;
    const char* at = std::find_if(line + 13, end, [](char c) { return c != ' ' && c != '\t'; });
    const char* stop = std::find_if(at, end, [](char c) {
        return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
    CopyShown(at, stop, Current.mediaType, sizeof Current.mediaType);
}

// Every line of every answer's header, the status line and the blank line included.
size_t TakeHeaderLine(char* line, size_t, size_t length, void*) {
    Current.lastByte = Clock::now();
    if (StartsWithCaseless(line, length, "http/")) {
        TakeReasonPhrase(line, length);
        Current.boundary[0] = '\0';
        Current.mediaType[0] = '\0';
    } else if (StartsWithCaseless(line, length, "content-type:")) {
        TakeMediaType(line, length);
        TakeBoundary(line, length);
    } else if ((length == 2 && line[0] == '\r') || (length == 1 && line[0] == '\n')) {
        Current.headerComplete = IsSuccess(ResponseCode());
    }
    return length;
}

// The body of an answer; an error answer's body is not the stream and is dropped.
size_t TakeBody(char* data, size_t, size_t length, void*) {
    Current.lastByte = Clock::now();
    if (!IsSuccess(ResponseCode())) {
        Current.errorBodyBytes += length;
        Current.errorBodyCut = Current.errorBodyBytes > LongestErrorBody;
        return Current.errorBodyCut ? 0 : length;
    }
    if (StagingSize - StagedEnd < length) {
        Current.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    std::memcpy(Staging + StagedEnd, data, length);
    StagedEnd += length;
    return length;
}

// The camera's socket is made by the platform layer, which tells when none can be had.
curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
    int made = socket(address->family, address->socktype, address->protocol);
    ++(made == -1 ? Current.socketsFailed : Current.socketsMade);
    return made == -1 ? CURL_SOCKET_BAD : made;
}

int CloseSocket(void*, curl_socket_t socket) {
    return soclose(socket);
}

// Called once the connection is up, before the request goes.
int ConnectionMade(void*, char*, char*, int, int) {
    Current.connected = true;
    Current.lastByte = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// libcurl and the transfer's settings, once; tried again at the next connection if it failed.
bool SetUp() {
    if (Multi != nullptr && Easy != nullptr && RequestFields != nullptr) {
        return true;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return false;
    }
    Multi = Multi != nullptr ? Multi : curl_multi_init();
    Easy = Easy != nullptr ? Easy : curl_easy_init();
    // libcurl's default "Accept: */*" removed: the request is GET, Host and the blank line.
    RequestFields =
        RequestFields != nullptr ? RequestFields : curl_slist_append(nullptr, "Accept:");
    if (Multi == nullptr || Easy == nullptr || RequestFields == nullptr) {
        return false;
    }
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(Easy, CURLOPT_MAXREDIRS, LargestRedirects);
    curl_easy_setopt(Easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(Easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, RequestFields);
    // Straight to the camera, whatever proxy the environment names.
    curl_easy_setopt(Easy, CURLOPT_PROXY, "");
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeout);
    curl_easy_setopt(Easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(Easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, static_cast<long>(ReceiveBlock));
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText);
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, TakeHeaderLine);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(Easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(Easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(Easy, CURLOPT_PREREQFUNCTION, ConnectionMade);
    return true;
}

void SetCamera(const HttpCamera& camera) {
    curl_easy_setopt(Easy, CURLOPT_URL, camera.url);
    curl_easy_setopt(Easy, CURLOPT_USERNAME, camera.user);
    curl_easy_setopt(Easy, CURLOPT_PASSWORD, camera.password);
    curl_easy_setopt(Easy, CURLOPT_NETRC,
                     static_cast<long>(camera.netrc ? CURL_NETRC_OPTIONAL : CURL_NETRC_IGNORED));
}

// Failures that a new connection made at once would meet again.
bool IsLasting(HttpEnd end, CURLcode failure) {
    switch (failure) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return true;
    default:
        return end == HttpEnd::Status || end == HttpEnd::NoStream;
    }
}

void SetOutcome(HttpEnd end, long status, CURLcode failure, const char* text) {
    Outcome.end = end;
    Outcome.lasting = IsLasting(end, failure);
    Outcome.status = status;
    Outcome.failure = failure;
    std::snprintf(Outcome.text, sizeof Outcome.text, "%s", text);
}

void SetStatusOutcome(long code) {
    char text[sizeof Outcome.text];
    std::snprintf(text, sizeof text, Current.reason[0] ? "%ld %s" : "%ld", code, Current.reason);
    SetOutcome(HttpEnd::Status, code, CURLE_OK, text);
}

// Why the finished transfer ended. Once a 2xx answer's header has been taken, its end is the
// camera's; a 2xx status line whose header libcurl refused is a failure like any other.
void SetFinishedOutcome() {
    long code = ResponseCode();
    if (IsSuccess(code) && (Current.headerComplete || Current.result == CURLE_OK)) {
        SetOutcome(HttpEnd::Closed, code, CURLE_OK, "closed");
    } else if (Current.result == CURLE_OK || Current.errorBodyCut) {
        SetStatusOutcome(code);
    } else if (Current.socketsMade == 0 && Current.socketsFailed > 0) {
        SetOutcome(HttpEnd::NoSocket, 0, Current.result, "no socket");
    } else {
        SetOutcome(HttpEnd::Failed, 0, Current.result,
                   ErrorText[0] ? ErrorText : curl_easy_strerror(Current.result));
    }
}

// A web page or a single picture where the camera's stream was wanted (the camera's address
// without the stream's path, or its snapshot address, say).
bool IsRefusedNonStream(const HttpCamera& camera) {
    const size_t length = std::strlen(Current.mediaType);
    if (!camera.nonStreamRefused || (!StartsWithCaseless(Current.mediaType, length, "text/") &&
                                     !StartsWithCaseless(Current.mediaType, length, "image/"))) {
        return false;
    }
    char text[sizeof Outcome.text];
    std::snprintf(text, sizeof text, "the answer is %s, not a stream of pictures",
                  Current.mediaType);
    SetOutcome(HttpEnd::NoStream, ResponseCode(), CURLE_OK, text);
    return true;
}

bool SilenceLasted() {
    if (!Current.connected || Clock::now() - Current.lastByte < SilenceLimit) {
        return false;
    }
    SetOutcome(HttpEnd::Silent, 0, CURLE_OK, "no data for 10 s");
    return true;
}

// Lets libcurl do what it can without waiting.
void Work() {
    int running = 0;
    curl_multi_perform(Multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            Current.finished = true;
            Current.result = message->data.result;
        }
    }
}

// Waits for the connection to be ready for libcurl, a second at most.
void Wait() {
    curl_multi_poll(Multi, nullptr, 0, LongestWait, nullptr);
}

} // namespace

bool HttpOpen(const HttpCamera& camera) {
    Current = Transfer{};
    StagedStart = StagedEnd = 0;
    ErrorText[0] = '\0';
    SetOutcome(HttpEnd::None, 0, CURLE_OK, "");
    if (!SetUp()) {
        SetOutcome(HttpEnd::Failed, 0, CURLE_FAILED_INIT, "libcurl could not be set up");
        return false;
    }
    SetCamera(camera);
    Current.added = curl_multi_add_handle(Multi, Easy) == CURLM_OK;
    if (!Current.added) {
        SetOutcome(HttpEnd::Failed, 0, CURLE_FAILED_INIT, "libcurl could not start the transfer");
        return false;
    }
    for (;;) {
        Work();
        if (Current.headerComplete) {
            return !IsRefusedNonStream(camera);
        }
        if (Current.finished) {
            SetFinishedOutcome();
            return false;
        }
        if (SilenceLasted()) {
            return false;
        }
        Wait();
    }
}

bool HttpRead(BYTE* position, ULONG length, ULONG* delivered) {
    for (;;) {
        if (StagedStart < StagedEnd) {
            size_t count = std::min<size_t>(length, StagedEnd - StagedStart);
            std::memcpy(position, Staging + StagedStart, count);
            StagedStart += count;
            *delivered = static_cast<ULONG>(count);
            return true;
        }
        StagedStart = StagedEnd = 0;
        if (Current.paused) {
            Current.paused = false;
            curl_easy_pause(Easy, CURLPAUSE_CONT);
            continue;
        }
        if (Current.finished) {
            SetFinishedOutcome();
            return false;
        }
        if (SilenceLasted()) {
            return false;
        }
        Wait();
        Work();
    }
}

void HttpClose() {
    if (Current.added) {
        curl_multi_remove_handle(Multi, Easy);
        Current.added = false;
    }
}

const HttpOutcome& HttpLastOutcome() {
    return Outcome;
}

const char* HttpBoundary() {
    return Current.boundary;
}

const char* HttpLibraryVersion() {
    static char text[48];
    std::snprintf(text, sizeof text, "libcurl %s", curl_version_info(CURLVERSION_NOW)->version);
    return text;
}
