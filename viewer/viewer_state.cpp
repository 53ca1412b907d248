// The viewer's shared state, fixed in size and set aside once.
#include "viewer/viewer_state.h"

namespace {

BYTE Pictures[2][DisplayBitmapSize];

} // namespace

std::atomic<char> DataSeenFlag{'0'};
std::atomic<BYTE> PendingCommand{0};

bool TakePendingCommand(BYTE command) {
    BYTE expected = command;
    return PendingCommand.compare_exchange_strong(expected, 0);
}
char WindowTitle[255];
char MessageText[255];
HAB MainAnchorBlock;
HMQ MainQueue;
HWND FrameWindow;
HWND ClientWindow;
HAB ReceiverAnchorBlock;
BYTE* DisplayBitmap = Pictures[0];
BYTE* DecodedBitmap = Pictures[1];
std::mutex PictureLock;
PixelLayout PictureLayout = PixelLayout::BottomUpTriples;
