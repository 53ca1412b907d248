// The text of `kelvano --help`.
#pragma once

// Holds the usage message as one raw string literal, so line breaks, indentation and backslashes
// reach the reader exactly as typed; in an ordinary literal the pipe name \PIPE\Tepora\Video would
// need each backslash doubled. The text starts right behind the opening parenthesis, which keeps a
// blank line from coming first, and its last line ends with a newline of its own. A closing
// parenthesis directly followed by a double quote would end the literal early, so new wording must
// not contain that pair. The pipe name, default address and port numbers are plain text here, so
// changing them elsewhere leaves this message as it was.
inline constexpr char ViewerHelpText[] = R"(Usage: kelvano [/h | /s] [/aA.B.C.D] [/pPORT]
       kelvano [OPTION]... http[s]://[USER[:PASSWORD]@]HOST[:PORT][/PATH]
       kelvano [OPTION]... rtsp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]
Shows the live picture of a camera server in a window sized to the picture. The frames come
from the camera server's video pipe \PIPE\Tepora\Video unless an option or a camera URL
chooses another source.

  /h           frames from the HTTP camera at the address of /a and /p
  /s           frames from standard input (the camera server starts the viewer so)
  /aA.B.C.D    the HTTP camera's IPv4 address (default 127.0.0.1)
  /pPORT       the HTTP camera's TCP port, 1024 to 65535 (default 14225)
  URL          frames from the camera at this http:// or https:// URL, as multipart MJPEG;
               give its password by ~/.netrc or --password-file rather than in the URL,
               where it is hidden only once the viewer has started; or an RTSP camera's
               H.264, H.265 or MJPEG stream at an rtsp:// URL (port 554)
  --password-file FILE
               the password of the URL's user: the first line of FILE
  --cacert FILE
               trust the PEM certificates in FILE beside the system's, as for a camera
               with a certificate of its own; CURL_CA_BUNDLE, SSL_CERT_DIR or
               SSL_CERT_FILE in the environment replace the system's certificates
  --rtsp-tcp, --rtsp-udp
               an RTSP camera's packets only in its connection, or only over UDP
               (without either: in the connection, else over UDP)
  --help       show this text and end
  --version    show the version and the libraries' versions and end

Options need no blank between them (/h/p8080); a later one overrides an earlier one, and one
that is not understood has no effect. The menu's Snapshot writes kelvano.bmp and kelvano.jpg
in the current folder and runs the REXX script ./kelvano.cmd; Testshot writes the next frame,
as it arrived, to kelvano.raw (an H.264 or H.265 access unit in byte-stream form). The exit status
is 0. See kelvano(1).
)";
