// Deciding when an HTTP camera request has ended and whether it asks for the stream.
#pragma once
#include <cstddef>
#include <string_view>

inline constexpr size_t kLargestRequest = 4096;

enum class RequestVerdict { Incomplete, Stream, BadRequest };

// Looks at the bytes received so far. Stream for the 16 bytes "GET / HTTP:1.1" CR LF (which
// has no blank line behind it) or for a GET request line of HTTP/1.x with well-formed header
// fields and the blank line; BadRequest as soon as the bytes cannot become either, or pass
// kLargestRequest; Incomplete while they still may.
RequestVerdict ClassifyRequest(const char* data, size_t length);

// What the server looks at in a request that ClassifyRequest found complete.
struct RequestFields {
    std::string_view target;        // "/" for the 16-byte request
    std::string_view authorization; // the Authorization field's value, blanks trimmed; may be empty
};

RequestFields ReadRequestFields(const char* data, size_t length);

// Equal apart from letter case, as HTTP compares field names and scheme names.
bool SameLetters(std::string_view a, std::string_view b);
