// The base types and return codes that every service of the platform layer shares.
#pragma once
#include <cstdint>

using BYTE = uint8_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using BOOL = ULONG;
using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;
using APIRET = ULONG;

// Typed constants rather than macros, so a macro of the same name defined before this header would
// break these lines.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Return codes of the Control Program, by their numbers.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_INVALID_FUNCTION = 1;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
inline constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr APIRET ERROR_ACCESS_DENIED = 5;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_READ_FAULT = 30;
inline constexpr APIRET ERROR_SHARING_VIOLATION = 32;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_BROKEN_PIPE = 109;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;
inline constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
inline constexpr APIRET ERROR_DISK_FULL = 112;
inline constexpr APIRET ERROR_INVALID_NAME = 123;
inline constexpr APIRET ERROR_MAX_THRDS_REACHED = 164;
// OsOpenNamedEvent also returns this when the file exists but no living creator holds its lock.
inline constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
inline constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr APIRET ERROR_PIPE_BUSY = 231;
// OsCreateNamedEvent returns this while another creator holds the name, and also when its eight
// attempts run out.
inline constexpr APIRET ERROR_DUPLICATE_NAME = 285;
inline constexpr APIRET ERROR_TOO_MANY_HANDLES = 291;
// The post was refused and the count is unchanged.
inline constexpr APIRET ERROR_TOO_MANY_POSTS = 298;
// Not a failure: OsPostNamedEvent has added the post, and the count was already above zero.
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
// The reset found no posts to take.
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_SEM_BUSY = 301;
inline constexpr APIRET ERROR_INVALID_ADDRESS = 487;
// OsWaitNamedEvent also gives this for SEM_IMMEDIATE_RETURN when nothing is posted.
inline constexpr APIRET ERROR_TIMEOUT = 640;
