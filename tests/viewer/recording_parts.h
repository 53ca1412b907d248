// Stand-ins for the parts of the viewer that the frame receiver calls after cutting a frame:
// ShowDecodedFrame records "show WxH" with the decoded size, TakeSnapshot "snapshot" and
// SaveTestshot "testshot" with the frame's bytes kept in LastTestshot.
#pragma once
#include <string>
#include <vector>

// What happened, in order.
extern std::vector<std::string> Events;
extern std::string LastTestshot;
