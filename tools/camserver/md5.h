// MD5 (RFC 1321), which HTTP Digest authentication is built on.
#pragma once
#include <string>
#include <string_view>

// The digest of `text` as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view text);
