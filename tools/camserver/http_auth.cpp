/*
 * Checks the Authorization field of a request against the configured user and password, and builds
 * the challenge for a 401 answer. CheckAuthorization is the full check: for Digest it has
 * Authorized verify the answer first and then asks the NonceBook whether the nonce and count may
 * still be used, while the other schemes need Authorized alone. A nonce must come from
 * NonceBook::Issue to be found again by Take. The book has no lock of its own, so callers on
 * several threads must take turns.
 */
#include "tools/camserver/http_auth.h"

#include <cstdint>
#include <cstring>
#include <sys/random.h>

#include "tools/camserver/http_request.h"
#include "tools/camserver/md5.h"

namespace {

constexpr char kRealm[] = "camserver";

// Splits "Scheme rest" and checks the scheme's name in any letter case.
bool TakeScheme(std::string_view* field, std::string_view scheme) {
    // The size test comes first so that the index stays in range. Requiring the space keeps a
    // longer word that merely starts with the scheme's name from matching; the field is left
    // untouched on failure.
    if (field->size() <= scheme.size() || (*field)[scheme.size()] != ' ' ||
        !SameLetters(field->substr(0, scheme.size()), scheme)) {
        return false;
    }
    field->remove_prefix(scheme.size() + 1);
    return true;
}

bool BasicAuthorized(const HttpStyle& style, std::string_view field) {
    // The expected text is encoded rather than the client's decoded, so malformed Base64 simply
    // fails to match.
    return TakeScheme(&field, "Basic") &&
           SameSecret(field, Base64(style.user + ":" + style.password));
}

bool DigestAuthorized(const HttpStyle& style, const std::string& nonce, std::string_view target,
                      std::string_view field) {
    if (!TakeScheme(&field, "Digest")) {
        return false;
    }
    std::string algorithm = DigestParameter(field, "algorithm");
    std::string qop = DigestParameter(field, "qop");
    // The uri must equal the request's own target, so an answer made for one target does not open
    // another. A missing algorithm means MD5, but qop must be there, because the hash below
    // includes nc and cnonce.
    if (DigestParameter(field, "username") != style.user ||
        DigestParameter(field, "realm") != kRealm || DigestParameter(field, "nonce") != nonce ||
        DigestParameter(field, "uri") != target ||
        !(algorithm.empty() || SameLetters(algorithm, "MD5")) || qop != "auth") {
        return false;
    }
    std::string secret = Md5Hex(style.user + ":" + kRealm + ":" + style.password);
    std::string request = Md5Hex("GET:" + std::string(target));
    // The count is part of the hash, so a client cannot raise nc without computing a new answer
    // from the password. That is what lets NonceBook rely on it.
    std::string expected = Md5Hex(secret + ":" + nonce + ":" + DigestParameter(field, "nc") + ":" +
                                  DigestParameter(field, "cnonce") + ":" + qop + ":" + request);
    return SameSecret(DigestParameter(field, "response"), expected);
}

// A request count: 1 to 8 hexadecimal digits, not 0; 0 when it is not one.
uint64_t ReadCount(std::string_view count) {
    if (count.empty() || count.size() > 8) {
        return 0;
    }
    uint64_t value = 0;
    for (char c : count) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) {
            return 0;
        }
        // "1f" gives 1, then 1 * 16 + 15 = 31; eight digits at most cannot overflow.
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

} // namespace

std::string MakeNonce() {
    uint8_t random[16] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the random source the clock still makes each nonce one of its own, which
        // the nonce book needs; it only makes them easier to guess.
        uint64_t now =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::memcpy(random, &now, sizeof now);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string nonce;
    for (uint8_t byte : random) {
        // High half first: byte 0xA7 becomes "a7", and 16 bytes become 32 digits.
        nonce += kDigits[byte >> 4];
        nonce += kDigits[byte & 15];
    }
    return nonce;
}

std::string NonceBook::Issue(Clock::time_point now) {
    // The entries form a ring: after the last slot the next nonce replaces the oldest one. The
    // counters must be reset with it, or the new nonce would inherit counts already taken.
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % kNonceLimit;
    std::string nonce = MakeNonce();
    // copy adds no terminator; the 33rd byte is 0 from the start and is not written here.
    nonce.copy(entry.nonce, sizeof entry.nonce - 1);
    entry.issued = now;
    entry.highestCount = 0;
    entry.countsSeen = 0;
    return nonce;
}

NonceUse NonceBook::Take(std::string_view nonce, std::string_view count, Clock::time_point now) {
    for (Entry& entry : entries_) {
        // An empty first character marks a slot not used yet, which an empty nonce from a client
        // would otherwise match.
        if (entry.nonce[0] == 0 || nonce != entry.nonce) {
            continue;
        }
        // Age runs from the issue, not from the last use.
        if (now - entry.issued >= kNonceLifetime) {
            return NonceUse::Stale;
        }
        uint64_t value = ReadCount(count);
        if (value == 0) {
            return NonceUse::Repeated;
        }
        if (value > entry.highestCount) {
            uint64_t shift = value - entry.highestCount;
            // The window moves so that bit 0 stands for the new highest count. After count 5
            // alone, count 7 shifts 1 to binary 100 and adds 1, giving 101: 7 and 5 taken, 6 still
            // free. A shift of 64 or more is undefined in C++, so the window is then emptied
            // instead.
            entry.countsSeen = (shift < 64 ? entry.countsSeen << shift : 0) | 1;
            entry.highestCount = value;
            return NonceUse::Taken;
        }
        uint64_t behind = entry.highestCount - value;
        // Counts further back than the window are refused, as if seen.
        if (behind >= 64 || (entry.countsSeen >> behind & 1) != 0) {
            return NonceUse::Repeated;
        }
        // A late count within the window: 6 after 7 is 1 behind, so bit 1 is set and a second 6 is
        // refused.
        entry.countsSeen |= uint64_t{1} << behind;
        return NonceUse::Taken;
    }
    return NonceUse::Stale;
}

AuthVerdict CheckAuthorization(const HttpStyle& style, NonceBook* nonces, std::string_view target,
                               std::string_view authorization, NonceBook::Clock::time_point now) {
    if (style.auth != AuthScheme::Digest) {
        return Authorized(style, "", target, authorization) ? AuthVerdict::Granted
                                                            : AuthVerdict::Refused;
    }
    std::string_view field = authorization;
    // Works on a copy, since Authorized takes the scheme off `authorization` itself.
    if (!TakeScheme(&field, "Digest")) {
        return AuthVerdict::Refused;
    }
    // The answer is checked against the nonce it names; the book then says whether that
    // nonce and count may still be used.
    std::string nonce = DigestParameter(field, "nonce");
    // This has to come before Take: a request with wrong credentials then uses up no count, and
    // Stale is reported only to a client that knows the password.
    if (!Authorized(style, nonce, target, authorization)) {
        return AuthVerdict::Refused;
    }
    switch (nonces->Take(nonce, DigestParameter(field, "nc"), now)) {
    case NonceUse::Taken:
        return AuthVerdict::Granted;
    case NonceUse::Stale:
        return AuthVerdict::Stale;
    case NonceUse::Repeated:
        break;
    }
    return AuthVerdict::Refused;
}

std::string AuthChallenge(const HttpStyle& style, const std::string& nonce, bool stale) {
    if (style.auth == AuthScheme::Digest) {
        return std::string("Digest realm=\"") + kRealm +
               "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"" +
               (stale ? ", stale=true" : "");
    }
    return std::string("Basic realm=\"") + kRealm + "\"";
}

bool SameSecret(std::string_view a, std::string_view b) {
    size_t longer = a.size() > b.size() ? a.size() : b.size();
    // The loop only adds bits, so a difference in length is never cancelled, even where the
    // shorter text, padded with zeros, would match.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < longer; ++i) {
        unsigned x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
        unsigned y = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
        difference |= x ^ y;
    }
    return difference == 0;
}

bool Authorized(const HttpStyle& style, const std::string& nonce, std::string_view target,
                std::string_view authorization) {
    switch (style.auth) {
    case AuthScheme::None:
        return true;
    case AuthScheme::Basic:
        return BasicAuthorized(style, authorization);
    case AuthScheme::Digest:
        return DigestAuthorized(style, nonce, target, authorization);
    }
    return false;
}

std::string Base64(std::string_view text) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Three bytes become four characters, with "=" for those missing: "Ma" gives the group
    // 0x4D6100 and the indexes 19, 22 and 4, so "TWE=". The casts to uint8_t keep bytes above 127
    // from being sign-extended into the other bits.
    for (size_t i = 0; i < text.size(); i += 3) {
        uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << 16;
        if (i + 1 < text.size()) {
            group |= static_cast<uint32_t>(static_cast<uint8_t>(text[i + 1])) << 8;
        }
        if (i + 2 < text.size()) {
            group |= static_cast<uint8_t>(text[i + 2]);
        }
        encoded += kAlphabet[group >> 18];
        encoded += kAlphabet[(group >> 12) & 63];
        encoded += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
        encoded += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
    }
    return encoded;
}

// Walks the pairs one by one instead of searching for the name, so "nc" is not found inside
// "cnonce" or inside a quoted value. The first pair with the name wins.
std::string DigestParameter(std::string_view parameters, std::string_view name) {
    size_t at = 0;
    while (at < parameters.size()) {
        while (at < parameters.size() && (parameters[at] == ' ' || parameters[at] == ',')) {
            ++at;
        }
        size_t equals = parameters.find('=', at);
        if (equals == std::string_view::npos) {
            return "";
        }
        std::string_view key = parameters.substr(at, equals - at);
        std::string value;
        at = equals + 1;
        if (at < parameters.size() && parameters[at] == '"') {
            for (++at; at < parameters.size() && parameters[at] != '"'; ++at) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (parameters[at] == '\\' && at + 1 < parameters.size()) {
                    ++at;
                }
                value += parameters[at];
            }
            // Steps over the closing quote. Without one, `at` ends up past the end, which stops
            // the outer loop.
            ++at;
        } else {
            size_t comma = parameters.find(',', at);
            // Without a comma the length is huge and substr cuts it to what is left.
            value = parameters.substr(at, comma - at);
            at = comma == std::string_view::npos ? parameters.size() : comma;
        }
        while (!value.empty() && value.back() == ' ') {
            value.pop_back();
        }
        if (SameLetters(key, name)) {
            return value;
        }
    }
    return "";
}
