/*
 * Turns a multimedia return code into an English sentence in the caller's buffer. The lookup scans
 * a constant table and falls back to a general sentence when the code has no row. The copy then
 * cuts the sentence to fit and always ends it with a zero, unless the call was refused for lack of
 * a buffer.
 */
#include <cstring>

#include "os2/dos_internal.h"
#include "os2/mmpm.h"

namespace {

struct ErrorText {
    ULONG error;
    const char* text;
};

// A new MCIERR_* value needs a row here, or its text will say that it is not known. The order of
// the rows does not matter.
constexpr ErrorText ErrorTexts[] = {
    {MCIERR_SUCCESS, "The command completed successfully."},
    {MCIERR_INVALID_DEVICE_ID, "The device ID is not that of an open device."},
    {MCIERR_UNRECOGNIZED_COMMAND, "The device does not know this command."},
    {MCIERR_INVALID_FLAG, "The flags are not valid for this command."},
    {MCIERR_MISSING_PARAMETER, "A parameter block or routine the command needs is missing."},
    {MCIERR_INVALID_DEVICE_NAME,
     "There is no amplifier-mixer of that name (Ampmix00 to Ampmix99)."},
    {MCIERR_DEVICE_NOT_AVAILABLE, "The audio device is not available."},
    {MCIERR_DEVICE_ALREADY_OPEN, "The amplifier-mixer is already open."},
    {MCIERR_UNSUPPORTED_FORMAT, "The audio device cannot play this sample format."},
    {MCIERR_NOT_SET_UP, "The device is not set up for direct audio."},
    {MCIERR_ALREADY_SET_UP, "The device is already set up for direct audio."},
    {MCIERR_INVALID_BUFFER, "The buffer count or buffer size is not valid."},
    {MCIERR_OUT_OF_MEMORY, "There is not enough memory for the command."},
    {MCIERR_NO_BUFFERS, "No direct-audio buffers are allocated."},
    {MCIERR_BUFFERS_ALREADY_ALLOCATED, "The direct-audio buffers are already allocated."},
    {MCIERR_OUTOFRANGE, "A value in the parameter block is out of range."},
    {MCIERR_QUEUE_FULL, "The mixer's queue of buffers is full."},
    {MCIERR_DRIVER, "The audio device reported an error."},
};

} // namespace

ULONG mciGetErrorString(ULONG error, PSZ buffer, USHORT length) {
    OsLayerCall call;
    if (buffer == nullptr || length == 0) {
        return MCIERR_MISSING_PARAMETER;
    }
    const char* text = "The multimedia error code is not known.";
    // This result is about the lookup, not the code asked for: asking about MCIERR_OUTOFRANGE
    // itself finds its row and returns MCIERR_SUCCESS.
    ULONG result = MCIERR_OUTOFRANGE;
    for (const ErrorText& entry : ErrorTexts) {
        if (entry.error == error) {
            text = entry.text;
            result = MCIERR_SUCCESS;
        }
    }
    size_t size = std::strlen(text);
    // `length` is at least 1 here, so the subtraction cannot wrap. With a length of 10, "The audio
    // device reported an error." becomes "The audio" and the zero; a length of 1 leaves just the
    // zero. A cut text does not change the result.
    if (size > length - 1u) {
        size = length - 1u;
    }
    std::memcpy(buffer, text, size);
    buffer[size] = '\0';
    return result;
}
