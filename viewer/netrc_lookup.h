// The credentials of ~/.netrc for a camera whose connection does not read the file itself (an
// RTSP camera: libavformat does not, while libcurl does for the HTTP cameras). Read as curl
// reads it: "machine HOST login USER password PASSWORD", "default" for any other host, words
// split by blanks, tabs and line ends, "macdef" definitions passed over.
#pragma once
#include "viewer/camera_url.h"

// For a URL without a password: fills in the user (when the URL names none) and the password
// of the first entry for the URL's host (matched without regard to case) whose login is the
// URL's user, if it names one. Leaves the URL as it was when the file or an entry is missing.
void TakeNetrcCredentials(const char* netrcPath, const char* host, CameraUrl* url);
