// What the camera server and its clients (the viewer and the audio player) agree on: the names
// of its pipes and of its stop signal, the part header in front of every frame, and the
// largest frame.
#pragma once
#include <cstdint>

inline constexpr char VideoPipeName[] = "\\PIPE\\Tepora\\Video";
inline constexpr char AudioPipeName[] = "\\PIPE\\Tepora\\Audio";
// Posted by the viewer in mode "s" as it ends, for the server that started it.
inline constexpr char StopSignalName[] = "\\SEM32\\Tepora\\Ctrl+C";

// Bytes 0 to 61 of a part header; the length of the JPEG data follows in decimal, then
// CR LF CR LF. The CR LF in front makes the stream a valid multipart body for browsers too.
inline constexpr char PartHeaderStart[] = "\r\n--kelvanoframe\r\n"
                                          "Content-Type: image/jpeg\r\n"
                                          "Content-Length:   ";
inline constexpr uint32_t LengthPosition = sizeof PartHeaderStart - 1;
static_assert(LengthPosition == 62);

// 1920 x 1080: the most bytes of JPEG data a frame of the camera server's streams carries (the
// designed sources' frame buffer), and the most pixels their pictures have; a camera URL's
// frames and pictures may be larger.
inline constexpr uint32_t MaxFrameSize = 2073600;
