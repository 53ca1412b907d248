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

// The picture on show in the bitmap's layout. The screen's words are turned into triples in the
// other picture, which is not on show and which the next frame's decode writes over anyway.
const BYTE* ShownBitmap() {
    if (PictureLayout != PixelLayout::TopDownWords) {
        return DisplayBitmap;
    }
    const size_t width = ShownWidth;
    for (size_t y = 0; y < ShownHeight; ++y) {
        const BYTE* word = DisplayBitmap + y * width * 4;
        BYTE* triple = DecodedBitmap + (ShownHeight - 1 - y) * width * 3;
        for (size_t x = 0; x < width; ++x, word += 4, triple += 3) {
            triple[0] = word[0];
            triple[1] = word[1];
            triple[2] = word[2];
        }
    }
    return DecodedBitmap;
}

} // namespace

// Each step runs whatever became of the one before. Both files hold the picture on show: only
// this thread puts another one on show, or changes its size.
void TakeSnapshot() {
    const BYTE* bitmap = ShownBitmap();
    WriteBitmapFile(SnapshotBitmapName, bitmap, ShownWidth, ShownHeight);
    EncodeSnapshot(bitmap, ShownWidth, ShownHeight, SnapshotJpegName);
    RunSnapshotScript();
}

// The frame's bytes as they arrived; whether they all went out is not looked at.
void SaveTestshot(const BYTE* first, const BYTE* end) {
    WriteReplacing(TestshotName, [&](HFILE file) {
        return WriteAll(file, first, static_cast<ULONG>(end - first));
    });
}
