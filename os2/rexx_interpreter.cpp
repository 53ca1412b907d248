// RexxStart and RexxFreeMemory on Regina. Regina's header declares its own ULONG and LONG as
// long integers, so it is kept in a namespace of its own and the strings are carried across.
#include "os2/rexx.h"

#include <algorithm>
#include <limits>

namespace regina {
#include <rexxsaa.h>
} // namespace regina

namespace {

// A command takes one argument string.
constexpr LONG ArgumentLimit = 1;

regina::RXSTRING ToRegina(const RXSTRING& text) {
    return regina::RXSTRING{text.strlength, text.strptr};
}

// A length beyond 32 bits cannot be told to the program; it sees as much as it can count.
ULONG LengthOf(const regina::RXSTRING& text) {
    return static_cast<ULONG>(
        std::min<unsigned long>(text.strlength, std::numeric_limits<ULONG>::max()));
}

} // namespace

APIRET RexxStart(LONG argumentCount, PRXSTRING arguments, PCSZ programName, std::nullptr_t,
                 PCSZ environmentName, LONG callType, std::nullptr_t, SHORT* returnCode,
                 PRXSTRING result) {
    if (argumentCount < 0 || argumentCount > ArgumentLimit || result == nullptr) {
        return RX_START_BADP;
    }
    regina::RXSTRING interpreterArguments[ArgumentLimit];
    for (LONG index = 0; index < argumentCount; ++index) {
        interpreterArguments[index] = ToRegina(arguments[index]);
    }
    regina::RXSTRING interpreterResult = ToRegina(*result);
    auto started =
        regina::RexxStart(argumentCount, interpreterArguments, programName, nullptr,
                          environmentName, callType, nullptr, returnCode, &interpreterResult);
    result->strptr = interpreterResult.strptr;
    result->strlength = LengthOf(interpreterResult);
    return static_cast<APIRET>(started);
}

APIRET RexxFreeMemory(PVOID memory) {
    return static_cast<APIRET>(regina::RexxFreeMemory(memory));
}
