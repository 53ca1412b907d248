// The REXX interpreter (RexxStart) on Regina REXX. The program's RXSTRING keeps the 32-bit
// length it has on OS/2; the layer carries it to and from the interpreter's own string type.
// Only what the program uses is offered: scripts run from a file as commands (one argument
// string at most), without in-storage images or system exits.
#pragma once
#include "os2/os2types.h"

#include <cstddef>

// A counted string; a null pointer stands for no string at all, which is not the empty string.
// The text need not be ended by a zero byte.
struct RXSTRING {
    ULONG strlength;
    char* strptr;
};
using PRXSTRING = RXSTRING*;

// How the script is called: as a command.
inline constexpr LONG RXCOMMAND = 0;

// Runs the script file `programName` with `argumentCount` arguments, in the interpreter's
// default environment. Regina looks a bare file name up on its macro path only, so a script in
// the current directory is named by its path ("./name"). 0 when the script ran; otherwise a
// REXX error, negative as a LONG (-3: no such script; a syntax error also has Regina print its
// message on standard error), or a small positive number when the call could not be made.
// `returnCode` gets the script's result as a number where it is one. `result` gets the returned
// string in memory of the interpreter's (null when the script returned nothing); a block already
// there is filled when the string fits the length given with it, and otherwise left alone for a
// new one (always so for length 0). Release the string with RexxFreeMemory.
APIRET RexxStart(LONG argumentCount, PRXSTRING arguments, PCSZ programName, std::nullptr_t inStore,
                 PCSZ environmentName, LONG callType, std::nullptr_t exits, SHORT* returnCode,
                 PRXSTRING result);

// Releases memory that RexxStart handed out. On OS/2 a script's result is released with
// DosFreeMem; here it belongs to the interpreter, so its own routine releases it. 0 on success.
APIRET RexxFreeMemory(PVOID memory);
