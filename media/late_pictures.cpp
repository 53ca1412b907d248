/*
 * Compares each delay with a learned baseline, so the clocks' constant offset cancels.
 */
#include "media/late_pictures.h"

bool LatePictures::IsLate(int64_t stamp, int64_t now) {
    int64_t delay = now - stamp;
    if (!known_ || delay < delay_) {
        known_ = true;
        delay_ = delay;
    }
    if (delay - delay_ <= LateBy) {
        late_ = false;
        return false;
    }
    if (!late_) {
        late_ = true;
        lateSince_ = now;
    }
    if (now - lateSince_ > LateFor) {
        // Otherwise a lasting jump in delay would leave pictures late for good.
        delay_ = delay;
        late_ = false;
        return false;
    }
    return true;
}
