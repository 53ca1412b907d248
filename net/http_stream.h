// The HTTP camera connection on libcurl: a URL in, a stream of bytes out. One connection at a
// time, read in bounded pieces as a pipe is read; the answer's header, its chunked transfer
// coding, redirects (at most 5, the credentials kept to the camera's own host, never from
// https down to http) and Basic or Digest authentication are dealt with here. HTTPS checks the
// system's certificates (or those that CURL_CA_BUNDLE, SSL_CERT_DIR or SSL_CERT_FILE name, as
// for curl) and those of the camera's own file.
#pragma once
#include "os2/os2types.h"

#include <cstddef>
#include <memory>
#include <span>

struct HttpCamera {
    // scheme://host[:port]/path[?query], without credentials.
    const char* url;
    // The credentials, or null pointers for none. Without a password, ~/.netrc may give one.
    const char* user;
    const char* password;
    // Whether ~/.netrc is looked at for the camera's host.
    bool netrc;
    // Whether a 2xx answer that is no stream (a web page, a single picture, nothing) is refused.
    bool nonStreamRefused;
    // A PEM file of certificates trusted beside the system's, or a null pointer.
    const char* certificates;
};

// Why the connection ended or could not be made.
enum class HttpEnd {
    None,
    NoSocket, // not a single socket could be made
    Failed,   // name, connection, TLS or protocol failure: the text says which
    Status,   // an answer other than 2xx
    NoStream, // a 2xx answer of text, of one picture or of nothing where a stream was wanted
    Closed,   // the camera ended its answer
    Silent,   // no byte for 10 s while the stream was being read
};

struct HttpOutcome {
    HttpEnd end;
    long status;       // the HTTP status of an answer, else 0
    int failure;       // libcurl's code for Failed, else 0
    bool lasting;      // trying again at once will not mend it: an error status, a name that
                       // does not resolve, a certificate refused, a broken stream
    bool loginRefused; // a 401 or 403 answered the credentials that were sent
    char text[256];    // "401 Unauthorized", "the stream's chunked coding is broken", ...
};

// Where a connection stands. It ends in Ended, whose outcome stays fixed until the next Open.
enum class HttpPhase {
    Connecting, // name, TCP and TLS
    Header,     // the request is out; the answer's header has not been taken yet
    Body,       // a 2xx answer's body is being read
    Ended,
};

class HttpStream {
public:
    // libcurl delivers the body in blocks of at most this size.
    static constexpr size_t ReceiveBlock = 16384;

    // The body is handed over through `staging`, at least one receive block, which the stream
    // uses for its whole life: nothing is allocated per read or per frame.
    explicit HttpStream(std::span<BYTE> staging);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // Connects, sends the request and takes the answer's header; true once a 2xx answer's body
    // may be read. Otherwise Outcome() says why; Close follows in either case.
    bool Open(const HttpCamera& camera);
    // One read of up to `length` bytes of the answer's body; false when the stream has ended.
    bool Read(BYTE* position, ULONG length, ULONG* delivered);
    // Ends the connection; the next Open makes a new one.
    void Close();

    HttpPhase Phase() const;
    // How the connection ended; meaningful once Phase() is Ended.
    const HttpOutcome& Outcome() const;
    // The boundary parameter of the answer's multipart Content-Type, or "".
    const char* Boundary() const;
    // How often the transfer waited because the staging area was full.
    unsigned long Pauses() const;

private:
    struct Transfer;
    std::unique_ptr<Transfer> transfer_;
};

// The viewer's camera connection, one HttpStream with a staging area of 101 receive blocks.
bool HttpOpen(const HttpCamera& camera);
bool HttpRead(BYTE* position, ULONG length, ULONG* delivered);
void HttpClose();
const HttpOutcome& HttpLastOutcome();
const char* HttpBoundary();

// "libcurl 7.88.1": the library in use.
const char* HttpLibraryVersion();
