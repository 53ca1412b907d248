// Deciding when an HTTP camera request has ended and whether it asks for the stream.
#pragma once
#include <cstddef>

inline constexpr size_t kLargestRequest = 4096;

enum class RequestVerdict { Incomplete, Stream, BadRequest };

// Looks at the bytes received so far. Stream for the 16 bytes "GET / HTTP:1.1" CR LF (which
// has no blank line behind it) or for a GET request line of HTTP/1.x with well-formed header
// fields and the blank line; BadRequest as soon as the bytes cannot become either, or pass
// kLargestRequest; Incomplete while they still may.
RequestVerdict ClassifyRequest(const char* data, size_t length);
