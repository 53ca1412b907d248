// Text rules that every program applies alike: names and prefixes compared without regard to
// letter case, and outside text made safe to print on a terminal.
#pragma once
#include <cstddef>

// Whether the first `count` bytes of both texts are the same, ASCII letters in either case.
bool SameCaseless(const char* one, const char* other, size_t count);

// Whether `text`, `length` bytes long, begins with `prefix`, letters in either case.
bool StartsWithCaseless(const char* text, size_t length, const char* prefix);

// The bytes below the blank and DEL, which a terminal would take as commands.
bool IsControlCharacter(char c);

// The character as it is shown: a control character becomes "?".
char ShownCharacter(char c);
