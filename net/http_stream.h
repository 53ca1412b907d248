// The HTTP camera connection on libcurl: a URL in, a stream of bytes out. One connection at a
// time, read in bounded pieces as a pipe is read; the answer's header, its chunked transfer
// coding, redirects (at most 5, the credentials kept to the camera's own host) and Basic or
// Digest authentication are dealt with here. HTTPS checks the system's certificates.
#pragma once
#include "os2/os2types.h"

struct HttpCamera {
    // scheme://host[:port]/path[?query], without credentials.
    const char* url;
    // The credentials, or null pointers for none. Without a password, ~/.netrc may give one.
    const char* user;
    const char* password;
    // Whether ~/.netrc is looked at for the camera's host.
    bool netrc;
    // Whether a 2xx answer that is no stream (a web page, a single picture) is refused.
    bool nonStreamRefused;
};

// Why the connection ended or could not be made.
enum class HttpEnd {
    None,
    NoSocket, // not a single socket could be made
    Failed,   // name, connection, TLS or protocol failure: libcurl's text says which
    Status,   // an answer other than 2xx
    NoStream, // a 2xx answer of text or of one picture where a stream was wanted
    Closed,   // the camera ended its answer
    Silent,   // no byte for 10 s on an open connection
};

struct HttpOutcome {
    HttpEnd end;
    long status;       // the HTTP status of an answer, else 0
    int failure;       // libcurl's code for Failed, else 0
    bool lasting;      // trying again at once will not mend it: an error status, a name that
                       // does not resolve, a certificate refused, too many redirects
    bool loginRefused; // a 401 or 403 answered the credentials that were sent
    char text[256];    // "401 Unauthorized", libcurl's error text, ...
};

// Connects, sends the request and takes the answer's header; true once a 2xx answer's body may
// be read. Otherwise HttpLastOutcome says why; HttpClose follows in either case.
bool HttpOpen(const HttpCamera& camera);
// One read of up to `length` bytes of the answer's body; false when the connection ended.
bool HttpRead(BYTE* position, ULONG length, ULONG* delivered);
// Closes the connection; the next HttpOpen makes a new one.
void HttpClose();

const HttpOutcome& HttpLastOutcome();
// The boundary parameter of the answer's multipart Content-Type, or "".
const char* HttpBoundary();
