// The credentials that --auth asks of a request: Basic (RFC 7617) or Digest with MD5 and
// qop "auth" (RFC 7616), in the realm "camserver".
#pragma once
#include <string>
#include <string_view>

#include "tools/camserver/options.h"

// A fresh server nonce: 32 hexadecimal digits from the system's random source.
std::string MakeNonce();

// The value of the WWW-Authenticate field of a 401 answer.
std::string AuthChallenge(const HttpStyle& style, const std::string& nonce);

// True when `authorization` (the Authorization field's value) carries the user and password
// of `style` for a GET of `target`; always true without --auth.
bool Authorized(const HttpStyle& style, const std::string& nonce, std::string_view target,
                std::string_view authorization);

// Base64 of `text` (RFC 4648), as Basic credentials travel.
std::string Base64(std::string_view text);

// The value of parameter `name` in a Digest field's `parameters` (`name=value` or
// `name="value"`, separated by commas); empty when it is not there.
std::string DigestParameter(std::string_view parameters, std::string_view name);
