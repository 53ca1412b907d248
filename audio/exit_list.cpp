/*
 * Cleans up while the process ends.
 */
#include "audio/exit_list.h"

#include "audio/audio_pipe.h"
#include "audio/console_report.h"
#include "audio/dart_setup.h"
#include "os2/doscalls.h"

void ExitListRoutine(ULONG /*reason*/) {
    CloseAudioPipe();
    TearDownDart();
    PrintLine("stopped.");
    // An exit list routine must finish with this call, not by returning.
    DosExitList(EXLST_EXIT, nullptr);
}
