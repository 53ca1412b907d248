// The text of `kelvano --help`.
#pragma once

inline constexpr char ViewerHelpText[] = R"(Usage: kelvano [/h | /s] [/aA.B.C.D] [/pPORT]
       kelvano [OPTION]... http[s]://[USER[:PASSWORD]@]HOST[:PORT][/PATH]
Shows the live picture of a camera server in a window sized to the picture. The frames come
from the camera server's video pipe \PIPE\Tepora\Video unless an option or a camera URL
chooses another source.

  /h           frames from the HTTP camera at the address of /a and /p
  /s           frames from standard input (the camera server starts the viewer so)
  /aA.B.C.D    the HTTP camera's IPv4 address (default 127.0.0.1)
  /pPORT       the HTTP camera's TCP port, 1024 to 65535 (default 14225)
  URL          frames from the camera at this http:// or https:// URL, as multipart MJPEG;
               a password may also come from ~/.netrc
  --help       show this text and end
  --version    show the version and end

Options need no blank between them (/h/p8080); a later one overrides an earlier one, and one
that is not understood has no effect. The menu's Snapshot writes kelvano.bmp and kelvano.jpg
in the current folder and runs the REXX script ./kelvano.cmd; Testshot writes the next frame,
as it arrived, to kelvano.raw. The exit status is 0. See kelvano(1).
)";
