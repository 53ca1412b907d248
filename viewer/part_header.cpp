// The fields of a part header. Lines end with CR LF; a header ends with a blank line.
#include "viewer/part_header.h"

#include "common/text_rules.h"

#include <cstring>

namespace {

constexpr char ContentLengthName[] = "content-length";
constexpr ULONG ContentLengthNameLength = sizeof ContentLengthName - 1;

// The length of the line that begins at `start`, without its CR LF (the header's last line
// always has one).
ULONG LineLength(const BYTE* header, ULONG start, ULONG length) {
    ULONG end = start;
    // Only the pair CR LF ends a line; a CR or LF alone counts as part of it. In "A: b" CR LF CR
    // LF, start 0 gives 4, and start 6, the blank line, gives 0.
    while (end + 1 < length && !(header[end] == '\r' && header[end + 1] == '\n')) {
        ++end;
    }
    return end - start;
}

// strchr also finds the closing zero of its string, so a zero byte has to be ruled out before the
// call.
bool IsTokenCharacter(BYTE character) {
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'Z') ||
           (character >= 'a' && character <= 'z') ||
           (character != 0 && std::strchr("!#$%&'*+-.^_`|~", character) != nullptr);
}

bool IsFieldLine(const BYTE* line, ULONG length) {
    ULONG name = 0;
    while (name < length && IsTokenCharacter(line[name])) {
        ++name;
    }
    return name > 0 && name < length && line[name] == ':';
}

bool IsContinuationLine(const BYTE* line, ULONG length) {
    return length > 0 && (line[0] == ' ' || line[0] == '\t');
}

bool IsBoundaryLine(const BYTE* line, ULONG length) {
    return length >= 2 && line[0] == '-' && line[1] == '-';
}

bool NameIsContentLength(const BYTE* line, ULONG length) {
    // The length is tested first, so that the byte at the colon's place is known to lie within the
    // line.
    if (length <= ContentLengthNameLength || line[ContentLengthNameLength] != ':') {
        return false;
    }
    return SameCaseless(reinterpret_cast<const char*>(line), ContentLengthName,
                        ContentLengthNameLength);
}

// The decimal number at `digits`, up to the first byte that is not a digit or `end`; a number
// above 2^64 - 1 gives 2^64 - 1.
uint64_t ReadLength(const BYTE* digits, const BYTE* end) {
    uint64_t value = 0;
    for (; digits < end && *digits >= '0' && *digits <= '9'; ++digits) {
        uint64_t digit = *digits - '0';
        // The limit is tested before the multiplication, which could wrap round. With the value
        // 1844674407370955161, the digit 5 gives exactly 2^64 - 1, while the digit 6 would pass it
        // and gives 2^64 - 1 too. Once there, the value stays there whatever digits follow.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    return value;
}

} // namespace

ULONG FindHeaderEnd(const BYTE* block, ULONG from, ULONG end) {
    for (ULONG index = from; index + 4 <= end; ++index) {
        if (block[index] == '\r' && block[index + 1] == '\n' && block[index + 2] == '\r' &&
            block[index + 3] == '\n') {
            // The position counts from the start of the block, not from `from`. It is at least 4,
            // which leaves 0 free to mean that nothing was found.
            return index + 4;
        }
    }
    return 0;
}

bool HasFieldLines(const BYTE* header, ULONG length) {
    for (ULONG start = 0; start + 2 <= length;) {
        ULONG line = LineLength(header, start, length);
        const BYTE* text = header + start;
        // A single line of any other kind refuses the whole header; this is how the multipart
        // cutter tells stray frame data from a part header.
        if (line > 0 && !IsBoundaryLine(text, line) && !IsFieldLine(text, line) &&
            !IsContinuationLine(text, line)) {
            return false;
        }
        start += line + 2;
    }
    return true;
}

bool FindContentLength(const BYTE* header, ULONG length, uint64_t* value) {
    for (ULONG start = 0; start + 2 <= length;) {
        ULONG line = LineLength(header, start, length);
        const BYTE* text = header + start;
        if (NameIsContentLength(text, line)) {
            const BYTE* digits = text + ContentLengthNameLength + 1;
            // The loop needs no bound of its own: the header ends with CR LF, so a field of blanks
            // only stops it at the CR, and ReadLength then gets no digits and gives 0.
            while (*digits == ' ' || *digits == '\t') {
                ++digits;
            }
            *value = ReadLength(digits, text + line);
            return true;
        }
        start += line + 2;
    }
    return false;
}

ULONG FindOpeningLine(const BYTE* header, ULONG length, const BYTE** line) {
    for (ULONG start = 0; start + 2 <= length;) {
        ULONG count = LineLength(header, start, length);
        if (count > 0) {
            *line = header + start;
            // The first line that is not blank decides: a boundary line behind a field line is not
            // looked for, and the result is 0.
            return IsBoundaryLine(header + start, count) ? count : 0;
        }
        start += 2;
    }
    return 0;
}
