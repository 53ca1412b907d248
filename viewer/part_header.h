// Reading the part header in front of a frame, as standard multipart streams write it: lines of
// "Name: value" fields behind the boundary line that opens the part, ended by a blank line.
#pragma once
#include "os2/os2types.h"

#include <cstdint>

// The position just behind the first CR LF CR LF in bytes [from, end) of `block`, or 0 when
// there is none. `from` may lie up to three bytes before the bytes not yet searched.
ULONG FindHeaderEnd(const BYTE* block, ULONG from, ULONG end);

// Whether the header of `length` bytes, ending with CR LF CR LF, is made of blank lines, a
// boundary line ("--" first), field lines ("Name:" first) and their continuation lines only.
bool HasFieldLines(const BYTE* header, ULONG length);

// The number that the Content-Length field gives (its name in any letter case, wherever the
// field stands; no digits give 0), as a 64-bit number that stops growing at its largest;
// false when the header has no such field.
bool FindContentLength(const BYTE* header, ULONG length, uint64_t* value);

// The boundary line that opens the part (the first line that is not blank, when it begins
// with "--"), without its CR LF; its length, or 0 when the part opens with none.
ULONG FindOpeningLine(const BYTE* header, ULONG length, const BYTE** line);
