// The RTSP camera of the command line (media/rtsp_camera.h) as the frame receiver's source.
#pragma once

// Receives from the RTSP camera, connecting again by itself whenever it is lost, until the
// window could not be placed.
void ReceiveRtspFrames();
