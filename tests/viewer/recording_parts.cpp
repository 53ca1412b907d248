/*
 * Calls of every kind append to one list, which keeps their order; nothing here empties it between
 * runs.
 */
#include "tests/viewer/recording_parts.h"

#include "jpeg/frame_geometry.h"
#include "viewer/display_window.h"
#include "viewer/snapshot.h"

std::vector<std::string> Events;
std::string LastTestshot;

bool ShowDecodedFrame() {
    Events.push_back("show " + std::to_string(FrameWidth) + "x" + std::to_string(FrameHeight));
    return true;
}

void TakeSnapshot() {
    Events.push_back("snapshot");
}

void SaveTestshot(const BYTE* first, const BYTE* end) {
    Events.push_back("testshot");
    // Copies the bytes, `end` excluded, replacing those of an earlier testshot.
    LastTestshot.assign(reinterpret_cast<const char*>(first), end - first);
}
