// The error box shown when no socket can be had for the camera: "Socket() error!", with the
// window title as its caption, a Cancel button and the error icon.
#pragma once

void ShowSocketError();
