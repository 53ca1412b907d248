#include "tools/camserver/http_auth.h"

#include <cstdint>
#include <sys/random.h>

#include "tools/camserver/http_request.h"
#include "tools/camserver/md5.h"

namespace {

constexpr char kRealm[] = "camserver";

// Splits "Scheme rest" and checks the scheme's name in any letter case.
bool TakeScheme(std::string_view* field, std::string_view scheme) {
    if (field->size() <= scheme.size() || (*field)[scheme.size()] != ' ' ||
        !SameLetters(field->substr(0, scheme.size()), scheme)) {
        return false;
    }
    field->remove_prefix(scheme.size() + 1);
    return true;
}

bool BasicAuthorized(const HttpStyle& style, std::string_view field) {
    return TakeScheme(&field, "Basic") && field == Base64(style.user + ":" + style.password);
}

bool DigestAuthorized(const HttpStyle& style, const std::string& nonce, std::string_view target,
                      std::string_view field) {
    if (!TakeScheme(&field, "Digest")) {
        return false;
    }
    std::string algorithm = DigestParameter(field, "algorithm");
    std::string qop = DigestParameter(field, "qop");
    if (DigestParameter(field, "username") != style.user ||
        DigestParameter(field, "realm") != kRealm || DigestParameter(field, "nonce") != nonce ||
        DigestParameter(field, "uri") != target ||
        !(algorithm.empty() || SameLetters(algorithm, "MD5")) || qop != "auth") {
        return false;
    }
    std::string secret = Md5Hex(style.user + ":" + kRealm + ":" + style.password);
    std::string request = Md5Hex("GET:" + std::string(target));
    std::string expected = Md5Hex(secret + ":" + nonce + ":" + DigestParameter(field, "nc") + ":" +
                                  DigestParameter(field, "cnonce") + ":" + qop + ":" + request);
    return DigestParameter(field, "response") == expected;
}

} // namespace

std::string MakeNonce() {
    uint8_t random[16] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the random source a fixed nonce still lets the clients in; it only weakens
        // a test server's protection against replay.
        random[0] = 1;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string nonce;
    for (uint8_t byte : random) {
        nonce += kDigits[byte >> 4];
        nonce += kDigits[byte & 15];
    }
    return nonce;
}

std::string AuthChallenge(const HttpStyle& style, const std::string& nonce) {
    if (style.auth == AuthScheme::Digest) {
        return std::string("Digest realm=\"") + kRealm +
               "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\"";
    }
    return std::string("Basic realm=\"") + kRealm + "\"";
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
                if (parameters[at] == '\\' && at + 1 < parameters.size()) {
                    ++at;
                }
                value += parameters[at];
            }
            ++at;
        } else {
            size_t comma = parameters.find(',', at);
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
