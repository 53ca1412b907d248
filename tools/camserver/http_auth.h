// The credentials that --auth asks of a request: Basic (RFC 7617) or Digest with MD5 and
// qop "auth" (RFC 7616), in the realm "camserver".
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/camserver/options.h"

// A fresh server nonce: 32 hexadecimal digits from the system's random source.
std::string MakeNonce();

// The nonces that 401 answers hand out. Each is good for kNonceLifetime, and each of its
// request counts (nc) is taken once, so a captured Authorization field cannot be replayed.
// The book keeps the latest kNonceLimit nonces; an older one counts as expired.
inline constexpr std::chrono::seconds kNonceLifetime(300);
inline constexpr size_t kNonceLimit = 64;

enum class NonceUse { Taken, Stale, Repeated };

class NonceBook {
public:
    using Clock = std::chrono::steady_clock;

    std::string Issue(Clock::time_point now);
    // Taken for a count not seen before of a nonce still alive (counts may arrive a little
    // out of order); Stale for an unknown or expired nonce; Repeated for a count already
    // taken, or one that is not 1 to 8 hexadecimal digits above 0.
    NonceUse Take(std::string_view nonce, std::string_view count, Clock::time_point now);

private:
    struct Entry {
        char nonce[33] = {};
        Clock::time_point issued;
        uint64_t highestCount = 0;
        uint64_t countsSeen = 0; // bit n: highestCount - n has been taken
    };
    Entry entries_[kNonceLimit];
    size_t next_ = 0;
};

enum class AuthVerdict { Granted, Refused, Stale };

// Checks a request's Authorization field against --auth: Granted without --auth or for the
// right credentials; for Digest also a nonce of `nonces` and a count not used before, Stale
// when the credentials are right but the nonce has expired (the client then asks again with
// the new one without asking its user).
AuthVerdict CheckAuthorization(const HttpStyle& style, NonceBook* nonces, std::string_view target,
                               std::string_view authorization, NonceBook::Clock::time_point now);

// The value of the WWW-Authenticate field of a 401 answer; `stale` tells a Digest client that
// only its nonce has expired.
std::string AuthChallenge(const HttpStyle& style, const std::string& nonce, bool stale = false);

// True when `authorization` (the Authorization field's value) carries the user and password
// of `style` for a GET of `target` with `nonce`; always true without --auth.
bool Authorized(const HttpStyle& style, const std::string& nonce, std::string_view target,
                std::string_view authorization);

// Equal texts, compared in a time that does not depend on where they differ, so that the
// time of a refusal tells nothing about a secret.
bool SameSecret(std::string_view a, std::string_view b);

// Base64 of `text` (RFC 4648), as Basic credentials travel.
std::string Base64(std::string_view text);

// The value of parameter `name` in a Digest field's `parameters` (`name=value` or
// `name="value"`, separated by commas); empty when it is not there.
std::string DigestParameter(std::string_view parameters, std::string_view name);
