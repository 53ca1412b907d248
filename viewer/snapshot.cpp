// Snapshot and Testshot. Each file is opened by its bare name in the current directory,
// replacing one of that name; a file that cannot be opened is skipped without a message.
#include "viewer/snapshot.h"

#include "bitmap/bitmap_file.h"
#include "jpeg/encoder/encode_snapshot.h"
#include "os2/doscalls.h"
#include "viewer/display_window.h"
#include "viewer/snapshot_script.h"
#include "viewer/viewer_state.h"

namespace {

constexpr char SnapshotBitmapName[] = "kelvano.bmp";
constexpr char SnapshotJpegName[] = "kelvano.jpg";
constexpr char TestshotName[] = "kelvano.raw";
constexpr ULONG ReplaceOrCreate = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG WriteAlone =
    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT | OPEN_FLAGS_SEQUENTIAL;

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

void SaveTestshot(const BYTE* first, const BYTE* end) {
    HFILE file;
    ULONG action;
    if (DosOpen(TestshotName, &file, &action, 0, FILE_NORMAL, ReplaceOrCreate, WriteAlone,
                nullptr) != NO_ERROR) {
        return;
    }
    ULONG written;
    DosWrite(file, first, static_cast<ULONG>(end - first), &written);
    DosClose(file);
}
