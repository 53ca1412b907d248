// The text of `kelmura --help`.
#pragma once

// Holds the usage text that main hands to AnswerStandardOption, a raw string whose line breaks and
// blanks belong to the text. The limits and defaults it states repeat those in ScanOptions and
// player_state.cpp, so they must change together.
inline constexpr char PlayerHelpText[] = R"(Usage: kelmura [/aN] [/vN]
Plays the camera server's audio pipe \PIPE\Tepora\Audio through an amplifier-mixer device and
prints every step as a line on standard output. It ends when the stream ends or on Ctrl+C.

  /aN          device Ampmix0N, N from 0 to 8; a larger N counts as 8 (default 0)
  /vN          volume in per cent, 0 to 100; a larger number counts as 100 (default 0:
               silence)
  --help       show this text and end
  --version    show the version and end

Numbers are read modulo 2^32 before the limit applies (/v4294967346 is 50). Device AmpmixNN is
the ALSA PCM ampmixNN when the ALSA configuration defines one, else Ampmix00 is ALSA's default
device and AmpmixNN the sound card NN - 1. The exit status is 0. See kelmura(1).
)";
