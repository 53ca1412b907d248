// The camera connection on libcurl's multi interface, driven as a pull stream: a read hands
// out what libcurl has already delivered and otherwise lets it work until more bytes come.
// libcurl delivers the answer's body in blocks into a staging area of fixed size; a block that
// does not fit pauses the transfer until the area is read empty. Nothing is allocated per read
// or per frame here; libcurl allocates per connection.
//
// A connection goes Connecting, Header, Body and Ended. Its outcome is fixed as it enters
// Ended, from what the connection has seen so far: whether a 2xx header was taken, whether
// the camera answered at all, libcurl's result, the sockets made.
#include "net/http_stream.h"

#include "common/text_rules.h"
#include "os2/sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <openssl/ssl.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long ConnectTimeout = 10000; // ms
constexpr auto SilenceLimit = std::chrono::seconds(10);
constexpr auto HeaderLimit = std::chrono::seconds(10);
constexpr long LargestRedirects = 5;
constexpr long LongestWait = 1000; // ms, one wait for activity
static_assert(HttpStream::ReceiveBlock == CURL_MAX_WRITE_SIZE);
// The body of an error answer is dropped; one this long is not waited for to its end.
constexpr size_t LongestErrorBody = 65536;
constexpr size_t LargestBoundary = 70;

struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// OpenSSL is told first not to free its state as the process ends: the receiver may be in the
// middle of a TLS handshake then, as nobody waits for it.
bool LibcurlReady() {
    static const bool ready = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 &&
                              curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Whether `word` (lower case) stands anywhere in the text, in any letter case.
bool ContainsCaseless(const char* text, size_t length, const char* word) {
    for (size_t at = 0; at < length; ++at) {
        if (StartsWithCaseless(text + at, length - at, word)) {
            return true;
        }
    }
    return false;
}

bool IsSuccess(long code) {
    return code >= 200 && code <= 299;
}

// Text of the camera's that is shown on standard error, cut to `size` with its terminating
// zero; control characters, which a terminal would take as commands, become "?".
void CopyShown(const char* start, const char* stop, char* text, size_t size) {
    size_t count = std::min(static_cast<size_t>(stop - start), size - 1);
    for (size_t index = 0; index < count; ++index) {
        text[index] = start[index] == '\t' ? '\t' : ShownCharacter(start[index]);
    }
    text[count] = '\0';
}

// Failures that a new connection made at once would meet again.
bool IsLastingFailure(CURLcode failure) {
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
        return false;
    }
}

// The camera's own certificates, added to those libcurl has loaded for the connection.
CURLcode AddCertificates(CURL*, void* context, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    return X509_STORE_load_file(store, static_cast<const char*>(file)) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// What the connection in hand has done so far.
struct Connection {
    size_t stagedStart = 0, stagedEnd = 0;
    HttpPhase phase = HttpPhase::Ended;
    HttpOutcome outcome = {};
    bool paused = false;          // a block waits in libcurl until the staging area is empty
    bool headerTaken = false;     // a 2xx answer's header has been taken
    bool answered = false;        // a status line has come
    bool chunked = false;         // the answer's body comes in chunked coding
    bool toPlainHttp = false;     // an answer's Location named an http:// address
    bool credentialsSent = false; // the last request carried an Authorization field
    bool errorBodyCut = false;    // an error answer's body was too long to wait for
    bool secure = false;          // the camera's URL is https
    bool nonStreamRefused = false;
    const char* certificates = nullptr;
    size_t errorBodyBytes = 0, bodyBytes = 0;
    int socketsMade = 0, socketsFailed = 0;
    Clock::time_point lastByte, readingSince, headerDeadline;
    char reason[128] = {};                   // the status line's reason phrase
    char boundary[LargestBoundary + 1] = {}; // the Content-Type's boundary parameter
    char mediaType[64] = {};                 // the Content-Type without its parameters
};

// The certificates named in the environment replace the system's, read as curl's own tool
// reads them: CURL_CA_BUNDLE, else SSL_CERT_DIR (a folder), else SSL_CERT_FILE.
void TakeCertificatesOfTheEnvironment(CURL* handle) {
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE")) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
    } else if (const char* folder = std::getenv("SSL_CERT_DIR")) {
        curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
    } else if (const char* file = std::getenv("SSL_CERT_FILE")) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, file);
    }
}

} // namespace

struct HttpStream::Transfer {
    explicit Transfer(std::span<BYTE> area) : staging(area) {}

    // libcurl's handles, made once and kept for every connection.
    std::unique_ptr<CURLM, MultiCleanup> multi;
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<curl_slist, ListCleanup> requestFields;
    std::unique_ptr<CURLU, UrlCleanup> address;
    char errorText[CURL_ERROR_SIZE] = {};

    std::span<BYTE> staging;
    unsigned long pauses = 0;
    bool added = false; // the easy handle is in the multi handle
    Connection current;

    bool SetUp();
    bool Start(const HttpCamera& camera);
    void Work();
    void Wait() { curl_multi_poll(multi.get(), nullptr, 0, LongestWait, nullptr); }
    bool TimedOut();
    void Finish(CURLcode result);
    void End(HttpEnd end, long status, int failure, bool lasting, const char* text);
    bool RefusedMedia();
    const char* Explain(CURLcode result);
    long ResponseCode() const;

    void TakeReasonPhrase(const char* line, size_t length);
    void TakeBoundary(const char* line, size_t length);
    void TakeMediaType(const char* line, size_t length);

    static size_t TakeHeaderLine(char* line, size_t, size_t length, void* self);
    static size_t TakeBody(char* data, size_t, size_t length, void* self);
    static int Watch(CURL*, curl_infotype type, char* data, size_t length, void* self);
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address);
    static int CloseSocket(void*, curl_socket_t socket) { return soclose(socket); }
    static int RequestReady(void* self, char*, char*, int, int);
};

long HttpStream::Transfer::ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// "HTTP/1.1 401 Unauthorized": the text behind the code, without the line end.
void HttpStream::Transfer::TakeReasonPhrase(const char* line, size_t length) {
    const char* end = line + length;
    const char* at = std::find(line, end, ' ');
    at = std::find_if(at, end, [](char c) { return c != ' '; });
    at = std::find(at, end, ' ');
    at = std::find_if(at, end, [](char c) { return c != ' '; });
    const char* stop = std::find_if(at, end, [](char c) { return c == '\r' || c == '\n'; });
    CopyShown(at, stop, current.reason, sizeof current.reason);
}

// The boundary parameter of "Content-Type: multipart/x-mixed-replace; boundary=NAME", the
// name quoted or not.
void HttpStream::Transfer::TakeBoundary(const char* line, size_t length) {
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
            std::memcpy(current.boundary, at, count);
            current.boundary[count] = '\0';
        }
        return;
    }
}

// "Content-Type: text/html; charset=utf-8": "text/html".
void HttpStream::Transfer::TakeMediaType(const char* line, size_t length) {
    const char* end = line + length;
    const char* at = std::find_if(line + 13, end, [](char c) { return c != ' ' && c != '\t'; });
    const char* stop = std::find_if(at, end, [](char c) {
        return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    });
    CopyShown(at, stop, current.mediaType, sizeof current.mediaType);
}

// Every line of every answer's header, the status line and the blank line included.
size_t HttpStream::Transfer::TakeHeaderLine(char* line, size_t, size_t length, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (StartsWithCaseless(line, length, "http/")) {
        transfer.current.answered = true;
        transfer.current.chunked = false;
        transfer.TakeReasonPhrase(line, length);
        transfer.current.boundary[0] = '\0';
        transfer.current.mediaType[0] = '\0';
    } else if (StartsWithCaseless(line, length, "content-type:")) {
        transfer.TakeMediaType(line, length);
        transfer.TakeBoundary(line, length);
    } else if (StartsWithCaseless(line, length, "transfer-encoding:")) {
        transfer.current.chunked = ContainsCaseless(line, length, "chunked");
    } else if (StartsWithCaseless(line, length, "location:")) {
        const char* at =
            std::find_if(line + 9, line + length, [](char c) { return c != ' ' && c != '\t'; });
        transfer.current.toPlainHttp =
            StartsWithCaseless(at, static_cast<size_t>(line + length - at), "http:");
    } else if ((length == 2 && line[0] == '\r') || (length == 1 && line[0] == '\n')) {
        if (IsSuccess(transfer.ResponseCode())) {
            transfer.current.headerTaken = true;
            transfer.current.phase = HttpPhase::Body;
        }
    }
    return length;
}

// The body of an answer; an error answer's body is not the stream and is dropped.
size_t HttpStream::Transfer::TakeBody(char* data, size_t, size_t length, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (transfer.current.phase != HttpPhase::Body) {
        transfer.current.errorBodyBytes += length;
        transfer.current.errorBodyCut = transfer.current.errorBodyBytes > LongestErrorBody;
        return transfer.current.errorBodyCut ? 0 : length;
    }
    if (transfer.staging.size() - transfer.current.stagedEnd < length) {
        transfer.current.paused = true;
        ++transfer.pauses;
        return CURL_WRITEFUNC_PAUSE;
    }
    std::memcpy(transfer.staging.data() + transfer.current.stagedEnd, data, length);
    transfer.current.stagedEnd += length;
    transfer.current.bodyBytes += length;
    return length;
}

// Every byte that comes, the chunked coding's and TLS's included, keeps the silence clock at
// zero; the request going out tells whether it carried credentials.
int HttpStream::Transfer::Watch(CURL*, curl_infotype type, char* data, size_t length, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN || type == CURLINFO_SSL_DATA_IN) {
        transfer.current.lastByte = Clock::now();
    } else if (type == CURLINFO_HEADER_OUT) {
        transfer.current.credentialsSent = ContainsCaseless(data, length, "\nauthorization:");
    }
    return 0;
}

// The camera's socket is made by the platform layer, which tells when none can be had.
curl_socket_t HttpStream::Transfer::OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto& transfer = *static_cast<Transfer*>(self);
    int made = socket(address->family, address->socktype, address->protocol);
    ++(made == -1 ? transfer.current.socketsFailed : transfer.current.socketsMade);
    return made == -1 ? CURL_SOCKET_BAD : made;
}

// Called once the connection is up, before each request goes (a redirect's and an
// authentication's too): its answer's header must be complete within 10 s.
int HttpStream::Transfer::RequestReady(void* self, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(self);
    transfer.current.phase = HttpPhase::Header;
    transfer.current.lastByte = Clock::now();
    transfer.current.headerDeadline = transfer.current.lastByte + HeaderLimit;
    return CURL_PREREQFUNC_OK;
}

// libcurl and the transfer's lasting settings, once; tried again at the next connection if it
// failed.
bool HttpStream::Transfer::SetUp() {
    if (multi && easy && requestFields && address) {
        return true;
    }
    if (!LibcurlReady()) {
        return false;
    }
    multi.reset(multi ? multi.release() : curl_multi_init());
    easy.reset(easy ? easy.release() : curl_easy_init());
    // libcurl's default "Accept: */*" removed: the request is GET, Host and the blank line.
    requestFields.reset(requestFields ? requestFields.release()
                                      : curl_slist_append(nullptr, "Accept:"));
    address.reset(address ? address.release() : curl_url());
    if (!multi || !easy || !requestFields || !address) {
        return false;
    }
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, LargestRedirects);
    curl_easy_setopt(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestFields.get());
    // Straight to the camera, whatever proxy the environment names.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeout);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(ReceiveBlock));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    TakeCertificatesOfTheEnvironment(handle);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, TakeHeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, TakeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, RequestReady);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
    // The trace goes to Watch alone, never to standard error.
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, Watch);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
    return true;
}

// The camera's settings for this connection. A user without a password stands in the URL, as
// libcurl looks a password up in ~/.netrc only for a user given so.
bool HttpStream::Transfer::Start(const HttpCamera& camera) {
    CURL* handle = easy.get();
    bool netrcUser = camera.user != nullptr && camera.password == nullptr && camera.netrc;
    if (curl_url_set(address.get(), CURLUPART_URL, camera.url, 0) != CURLUE_OK ||
        curl_url_set(address.get(), CURLUPART_USER, netrcUser ? camera.user : nullptr,
                     CURLU_URLENCODE) != CURLUE_OK) {
        return false;
    }
    curl_easy_setopt(handle, CURLOPT_CURLU, address.get());
    curl_easy_setopt(handle, CURLOPT_USERNAME, netrcUser ? nullptr : camera.user);
    curl_easy_setopt(handle, CURLOPT_PASSWORD, camera.password);
    curl_easy_setopt(handle, CURLOPT_NETRC,
                     static_cast<long>(camera.netrc ? CURL_NETRC_OPTIONAL : CURL_NETRC_IGNORED));
    current.secure = StartsWithCaseless(camera.url, std::strlen(camera.url), "https:");
    // An https camera is never followed to a plain http address.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, current.secure ? "https" : "http,https");
    current.certificates = camera.certificates;
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION,
                     current.certificates ? AddCertificates : nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, current.certificates);
    current.nonStreamRefused = camera.nonStreamRefused;
    return true;
}

// Lets libcurl do what it can without waiting.
void HttpStream::Transfer::Work() {
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
            Finish(message->data.result);
        }
    }
}

void HttpStream::Transfer::End(HttpEnd end, long status, int failure, bool lasting,
                               const char* text) {
    if (current.phase == HttpPhase::Ended) {
        return;
    }
    current.phase = HttpPhase::Ended;
    current.outcome.end = end;
    current.outcome.status = status;
    current.outcome.failure = failure;
    current.outcome.lasting = lasting;
    current.outcome.loginRefused =
        end == HttpEnd::Status && (status == 401 || status == 403) && current.credentialsSent;
    std::snprintf(current.outcome.text, sizeof current.outcome.text, "%s", text);
}

// A response header that does not come whole within 10 s, or no byte for 10 s of reading.
bool HttpStream::Transfer::TimedOut() {
    Clock::time_point now = Clock::now();
    if (current.phase == HttpPhase::Header && now >= current.headerDeadline) {
        End(HttpEnd::Failed, 0, CURLE_OPERATION_TIMEDOUT, true,
            "the response header was not complete within 10 s");
    } else if (current.phase == HttpPhase::Body &&
               now - std::max(current.lastByte, current.readingSince) >= SilenceLimit) {
        End(HttpEnd::Silent, 0, CURLE_OK, false, "no data for 10 s");
    }
    return current.phase == HttpPhase::Ended;
}

// A web page or a single picture where the camera's stream was wanted (the camera's address
// without the stream's path, or its snapshot address, say).
bool HttpStream::Transfer::RefusedMedia() {
    const size_t length = std::strlen(current.mediaType);
    if (!current.nonStreamRefused || (!StartsWithCaseless(current.mediaType, length, "text/") &&
                                      !StartsWithCaseless(current.mediaType, length, "image/"))) {
        return false;
    }
    char text[sizeof current.outcome.text];
    std::snprintf(text, sizeof text, "the answer is %s, not a stream of pictures",
                  current.mediaType);
    End(HttpEnd::NoStream, ResponseCode(), CURLE_OK, true, text);
    return true;
}

// libcurl's failure in words a user understands, where its own text names its insides.
const char* HttpStream::Transfer::Explain(CURLcode result) {
    static char text[sizeof current.outcome.text];
    const size_t length = std::strlen(errorText);
    if (result == CURLE_OUT_OF_MEMORY && !current.headerTaken) {
        return "a response header line is longer than 100 KB";
    }
    if (StartsWithCaseless(errorText, length, "too large response headers")) {
        return "the response header is longer than 300 KB";
    }
    if (current.chunked && ContainsCaseless(errorText, length, "chunked-encoding")) {
        return "the stream's chunked coding is broken";
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL && current.secure && current.toPlainHttp) {
        return "redirected from https to http: refused";
    }
    if (result == CURLE_SSL_CACERT_BADFILE && current.certificates != nullptr) {
        std::snprintf(text, sizeof text, "no certificate could be read from %s",
                      current.certificates);
        return text;
    }
    return length > 0 ? errorText : curl_easy_strerror(result);
}

// Why the finished transfer ended. Once a 2xx answer's header has been taken, its end is the
// camera's; a 2xx status line whose header libcurl refused is a failure like any other.
void HttpStream::Transfer::Finish(CURLcode result) {
    long code = ResponseCode();
    char text[sizeof current.outcome.text];
    if (current.headerTaken && result == CURLE_OK) {
        if (RefusedMedia()) {
            return;
        }
        if (current.bodyBytes == 0 && current.nonStreamRefused) {
            std::snprintf(text, sizeof text, code == 200 ? "the answer is empty" : "%ld %s", code,
                          current.reason);
            End(HttpEnd::NoStream, code, CURLE_OK, true, text);
            return;
        }
        End(HttpEnd::Closed, code, CURLE_OK, false, "the camera ended the stream");
    } else if (!current.headerTaken && (result == CURLE_OK || current.errorBodyCut)) {
        std::snprintf(text, sizeof text, current.reason[0] ? "%ld %s" : "%ld", code,
                      current.reason);
        End(HttpEnd::Status, code, CURLE_OK, true, text);
    } else if (current.socketsMade == 0 && current.socketsFailed > 0) {
        End(HttpEnd::NoSocket, 0, result, false, "no socket");
    } else {
        // A camera that answered and then broke its answer will break it again.
        End(HttpEnd::Failed, 0, result, IsLastingFailure(result) || current.answered,
            Explain(result));
    }
}

HttpStream::HttpStream(std::span<BYTE> staging) : transfer_(std::make_unique<Transfer>(staging)) {}

HttpStream::~HttpStream() {
    Close();
}

bool HttpStream::Open(const HttpCamera& camera) {
    Transfer& transfer = *transfer_;
    Close();
    transfer.current = Connection{};
    transfer.current.phase = HttpPhase::Connecting;
    transfer.current.readingSince = Clock::now();
    transfer.errorText[0] = '\0';
    if (!transfer.SetUp() || !transfer.Start(camera)) {
        transfer.End(HttpEnd::Failed, 0, CURLE_FAILED_INIT, false, "libcurl could not be set up");
        return false;
    }
    transfer.added = curl_multi_add_handle(transfer.multi.get(), transfer.easy.get()) == CURLM_OK;
    if (!transfer.added) {
        transfer.End(HttpEnd::Failed, 0, CURLE_FAILED_INIT, false,
                     "libcurl could not start the transfer");
        return false;
    }
    for (;;) {
        transfer.Work();
        if (transfer.current.headerTaken) {
            // The body of an answer that ended at once is still read before its end is told.
            return !transfer.RefusedMedia() && transfer.current.outcome.end != HttpEnd::NoStream;
        }
        if (transfer.current.phase == HttpPhase::Ended || transfer.TimedOut()) {
            return false;
        }
        transfer.Wait();
    }
}

bool HttpStream::Read(BYTE* position, ULONG length, ULONG* delivered) {
    Transfer& transfer = *transfer_;
    Connection& current = transfer.current;
    current.readingSince = Clock::now();
    for (;;) {
        if (current.stagedStart < current.stagedEnd) {
            size_t count = std::min<size_t>(length, current.stagedEnd - current.stagedStart);
            std::memcpy(position, transfer.staging.data() + current.stagedStart, count);
            current.stagedStart += count;
            *delivered = static_cast<ULONG>(count);
            return true;
        }
        current.stagedStart = current.stagedEnd = 0;
        if (current.paused) {
            current.paused = false;
            curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
            continue;
        }
        if (current.phase == HttpPhase::Ended || transfer.TimedOut()) {
            return false;
        }
        transfer.Wait();
        transfer.Work();
    }
}

void HttpStream::Close() {
    Transfer& transfer = *transfer_;
    if (transfer.added) {
        curl_multi_remove_handle(transfer.multi.get(), transfer.easy.get());
        transfer.added = false;
    }
    transfer.End(HttpEnd::None, 0, CURLE_OK, false, "");
}

HttpPhase HttpStream::Phase() const {
    return transfer_->current.phase;
}

const HttpOutcome& HttpStream::Outcome() const {
    return transfer_->current.outcome;
}

const char* HttpStream::Boundary() const {
    return transfer_->current.boundary;
}

unsigned long HttpStream::Pauses() const {
    return transfer_->pauses;
}

namespace {

// libcurl receives at most 100 blocks in one round: the viewer's staging area takes them all.
BYTE ViewerStaging[101 * HttpStream::ReceiveBlock];

// Made once and never destroyed: the receiver may still be reading while the process ends.
HttpStream& ViewerStream() {
    static HttpStream* const stream = new HttpStream(ViewerStaging);
    return *stream;
}

} // namespace

bool HttpOpen(const HttpCamera& camera) {
    return ViewerStream().Open(camera);
}

bool HttpRead(BYTE* position, ULONG length, ULONG* delivered) {
    return ViewerStream().Read(position, length, delivered);
}

void HttpClose() {
    ViewerStream().Close();
}

const HttpOutcome& HttpLastOutcome() {
    return ViewerStream().Outcome();
}

const char* HttpBoundary() {
    return ViewerStream().Boundary();
}

const char* HttpLibraryVersion() {
    static char text[48];
    std::snprintf(text, sizeof text, "libcurl %s", curl_version_info(CURLVERSION_NOW)->version);
    return text;
}
