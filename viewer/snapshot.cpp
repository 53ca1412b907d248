// Snapshot and Testshot. Each file is opened by its bare name in the current directory,
// replacing one of that name; a file that cannot be opened is skipped without a message.
#include "viewer/snapshot.h"

#include "bitmap/bitmap_file.h"
#include "common/file_writing.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "viewer/display_window.h"
#include "viewer/snapshot_script.h"
#include "viewer/viewer_state.h"

namespace {

constexpr char SnapshotBitmapName[] = "kelvano.bmp";
constexpr char SnapshotJpegName[] = "kelvano.jpg";
constexpr char TestshotName[] = "kelvano.raw";

} // namespace

// Each step runs whatever became of the one before. Both files hold the picture on show: only
// this thread puts another one on show.
void TakeSnapshot() {
    SaveSnapshotBitmap();
    EncodeSnapshot(DisplayBitmap, ShownWidth, ShownHeight, SnapshotJpegName);
    RunSnapshotScript();
}

// The picture on show with its own size; only this thread changes either.
void SaveSnapshotBitmap() {
    WriteBitmapFile(SnapshotBitmapName, DisplayBitmap, ShownWidth, ShownHeight);
}

// The frame's bytes as they arrived; whether they all went out is not looked at.
void SaveTestshot(const BYTE* first, const BYTE* end) {
    WriteReplacing(TestshotName, [&](HFILE file) {
        return WriteAll(file, first, static_cast<ULONG>(end - first));
    });
}
