// The player's console: whole lines with CR LF, one DosWrite each, on standard output.
#pragma once
#include "os2/os2types.h"

// Prints `text` and CR LF.
void PrintLine(const char* text);
// Prints a failing OS/2 return code as "[XXXXXXXX]"; gives the code back unchanged.
APIRET ReportOsError(APIRET code);
// Prints the multimedia layer's text for a failing MCI return value.
void ReportMciError(ULONG value);
