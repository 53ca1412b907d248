// What the viewer fixes of the camera server: the names of its video pipe and stop signal.
#pragma once

inline constexpr char VideoPipeName[] = "\\PIPE\\Tepora\\Video";
inline constexpr char StopSignalName[] = "\\SEM32\\Tepora\\Ctrl+C";
