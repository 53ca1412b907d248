// The RTSP camera of the command line (media/rtsp_camera.h) as the frame receiver's source.
#pragma once

class FrameSink;

// Receives from the RTSP camera into the sink, connecting again by the retry policy whenever
// the camera is lost, until the window could not be placed.
void ReceiveRtspFrames(FrameSink& sink);
