// RunSnapshotScript. The result is shown by its length, since the interpreter need not end it
// with a zero byte, and released by the interpreter. A result that could not be released stays
// in ScriptResult, with length 0, and is handed to the next run.
#include "viewer/snapshot_script.h"

#include "os2/pmwin.h"
#include "os2/rexx.h"
#include "viewer/viewer_state.h"

#include <algorithm>
#include <cstring>

namespace {

// The interpreter looks a bare name up on its macro path; the script is the one in the current
// directory.
constexpr char ScriptName[] = "./kelvano.cmd";
constexpr ULONG ResultBoxStyle = MB_OK | MB_INFORMATION | MB_MOVEABLE;

RXSTRING ScriptArgument; // omitted: length 0 and no string
SHORT ScriptReturnCode;  // the script's result as a number; not used
RXSTRING ScriptResult;
// The result as the box shows it: as much as fits, ended by a zero byte.
char ResultText[4096];

void ShowResult() {
    ULONG length = std::min<ULONG>(ScriptResult.strlength, sizeof ResultText - 1);
    std::memcpy(ResultText, ScriptResult.strptr, length);
    ResultText[length] = '\0';
    ScriptResult.strlength = 0;
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, ResultText, WindowTitle, 0, ResultBoxStyle);
}

} // namespace

void RunSnapshotScript() {
    if (RexxStart(1, &ScriptArgument, ScriptName, nullptr, nullptr, RXCOMMAND, nullptr,
                  &ScriptReturnCode, &ScriptResult) != 0) {
        return;
    }
    if (ScriptResult.strptr == nullptr) {
        return;
    }
    if (ScriptResult.strlength != 0) {
        ShowResult();
    }
    if (RexxFreeMemory(ScriptResult.strptr) == 0) {
        ScriptResult.strptr = nullptr;
    }
}
