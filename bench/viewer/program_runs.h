// Measurements of the kelvano program itself, started as a user starts it: pictures of
// 3840 x 2160 from a camera URL, and the latency of 1920 x 1080 at 30 frames a second while the
// viewer is held to a fifth of one processor.
#pragma once
#include "bench/viewer/marked_frames.h"

// Frames shown per second and resident memory of kelvano on FFmpeg's HTTP server sending
// 3840 x 2160 frames as fast as the viewer takes them. Skipped, with a line that says why,
// while the viewer does not show pictures of that size.
void MeasureLargePictures(const MarkedFrames& frames);

// kelvano under a CPU quota of 20 % of one processor, fed 1920 x 1080 frames 33 ms apart by a
// source that sends every frame (this benchmark on the video pipe; FFmpeg's HTTP server reading
// at the frames' own rate), for BENCH_VIEWER_DRIFT_SECONDS (180 by default): the median
// latency of the frames due in the first and in the last ten seconds, from the time each
// frame was due to its paint.
void MeasureDrift(const MarkedFrames& frames);
