// kelmura: plays the camera server's audio pipe through the amplifier-mixer, reporting every
// step as a line on standard output. The exit code is 0 on every way out.
#include "audio/audio_pipe.h"
#include "audio/console_report.h"
#include "audio/dart_setup.h"
#include "audio/exit_list.h"
#include "audio/help_text.h"
#include "audio/option_scanner.h"
#include "audio/play_loop.h"
#include "audio/stream_header.h"
#include "common/standard_options.h"
#include "os2/doscalls.h"

// The arguments come one by one; scanning each is scanning them joined by blanks, since a
// blank neither starts an option nor belongs to its digits.
int main(int argumentCount, char** arguments) {
    if (AnswerStandardOption(argumentCount, arguments, "kelmura", PlayerHelpText)) {
        return 0;
    }
    for (int index = 1; index < argumentCount; ++index) {
        ScanOptions(arguments[index]);
    }
    PrintLine("started.");
    PrintLine(" opening audio input pipe");
    if (OpenAudioPipe() != NO_ERROR) {
        PrintLine("stopped.");
        DosExit(EXIT_PROCESS, 0);
    }
    if (!FindStreamHeader()) {
        ClosePipeAndStop();
    }
    TakeStreamFormat();
    DosExitList(EXLST_ADD, ExitListRoutine);
    SetUpDart();
    PlayStream();
    return 0;
}
