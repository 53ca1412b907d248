// A frame sink that records what the receiver hands it: "show WxH" with the decoded size,
// "snapshot", and "testshot" with the frame's bytes kept in LastTestshot.
#pragma once
#include "viewer/frame_sink.h"

#include <string>
#include <vector>

// What happened, in order.
extern std::vector<std::string> Events;
extern std::string LastTestshot;

FrameSink& RecordingSink();
