// The player's console: whole lines with CR LF, one DosWrite each, on standard output.
#pragma once
#include "os2/os2types.h"

// Prints `text` and CR LF. Once the exit-list routine has claimed the console, lines of any
// other thread are dropped, so that its lines, "stopped." last, end the output.
void PrintLine(const char* text);
// Taken by the exit-list routine for the rest of the process.
void ClaimConsole();
// Prints a failing OS/2 return code as "[XXXXXXXX]"; gives the code back unchanged.
APIRET ReportOsError(APIRET code);
// Prints the multimedia layer's text for a failing MCI return value.
void ReportMciError(ULONG value);
