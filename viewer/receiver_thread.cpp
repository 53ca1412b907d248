// FrameReceiverThread: the receiver's own anchor block and queue, for the window calls and
// the error boxes it makes, around the frame loop.
#include "viewer/receiver_thread.h"

#include "os2/doscalls.h"
#include "os2/pmwin.h"
#include "viewer/camera_url.h"
#include "viewer/frame_receiver.h"
#include "viewer/frame_sink.h"
#include "viewer/frame_source.h"
#include "viewer/rtsp_source.h"
#include "viewer/viewer_options.h"
#include "viewer/viewer_state.h"

void FrameReceiverThread(ULONG) {
    ReceiverAnchorBlock = WinInitialize(0);
    if (ReceiverAnchorBlock == NULLHANDLE) {
        DosExit(EXIT_THREAD, 0);
    }
    HMQ queue = WinCreateMsgQueue(ReceiverAnchorBlock, 0);
    if (queue != NULLHANDLE) {
        if (SourceMode == 'h' && CameraUrlOption.rtsp) {
            ReceiveRtspFrames(ViewerSink());
        } else {
            ReceiveFrames(SelectedSource(), ViewerSink());
        }
    }
    WinTerminate(ReceiverAnchorBlock);
    DosExit(EXIT_THREAD, 0);
}
