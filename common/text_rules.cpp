/*
 * Compares and screens text byte by byte by fixed ASCII rules, whatever the locale.
 */
#include "common/text_rules.h"

#include <cstring>

namespace {

char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

} // namespace

bool SameCaseless(const char* one, const char* other, size_t count) {
    for (size_t index = 0; index < count; ++index) {
        if (LowerCase(one[index]) != LowerCase(other[index])) {
            return false;
        }
    }
    return true;
}

bool StartsWithCaseless(const char* text, size_t length, const char* prefix) {
    size_t count = std::strlen(prefix);
    // The length is tested first, so that SameCaseless does not read past a short `text`.
    return length >= count && SameCaseless(text, prefix, count);
}

bool IsControlCharacter(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as below the blank.
    auto byte = static_cast<unsigned char>(c);
    return byte < ' ' || byte == 0x7F;
}

char ShownCharacter(char c) {
    return IsControlCharacter(c) ? '?' : c;
}
