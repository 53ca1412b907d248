// The viewer's resources: the menu bar (resource 1) and the string table.
#pragma once
#include "os2/pmwin.h"

inline constexpr ULONG MenuResource = 1;
// Menu item ids; also the values of PendingCommand.
inline constexpr USHORT SnapshotCommand = 1;
inline constexpr USHORT TestshotCommand = 2;

// String ids: the window titles of modes "h", "n" and "s", and the error box texts.
inline constexpr ULONG HttpTitleString = 0;
inline constexpr ULONG PipeTitleString = 1;
inline constexpr ULONG StandardInputTitleString = 2;
inline constexpr ULONG ObtainThreadErrorString = 3;
inline constexpr ULONG SocketErrorString = 4;
