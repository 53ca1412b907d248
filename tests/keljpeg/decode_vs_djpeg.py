#!/usr/bin/python3
"""keljpeg decode against an independent decoder, libjpeg-turbo's djpeg -dct float -nosmooth
(which repeats chrominance as the project's decoder does), on frames that cjpeg makes at test
time: photographs and synthetic pictures, with and without DHT segments, with and without
restart markers. Reports the largest difference, the mean absolute difference (over all samples
and per channel) and the share of samples within 3. Fails when the mean over the samples of a
frame reaches 1.0, or over all frames fewer than 99.9 % of the samples are within 3.

Blue and red, each the sum of two terms rounded towards minus infinity, sit near 1.0 on their
own (about 1.0 against an exact decoder too); the larger differences lie where the synthetic
pictures saturate, since the decoder converts colours without clamping Y, Cb and Cr first.

usage: decode_vs_djpeg.py KELJPEG"""

import os
import subprocess
import sys
import tempfile

import jpeg_frames

FRAMES = [
    # name, picture, quality, restart interval (cjpeg's -restart)
    ("photo-640x480-q75", lambda: jpeg_frames.photograph("Blinds.jpg", 640, 480, "1/2"), 75, None),
    ("photo-640x480-q95-restart", lambda: jpeg_frames.photograph("Blinds.jpg", 640, 480, "1/2"),
     95, "3B"),
    ("photo-1920x1080-q90", lambda: jpeg_frames.photograph("Blinds.jpg", 1920, 1080), 90, None),
    ("photo-832x520-q50-restart", lambda: jpeg_frames.photograph("Dune.jpg", 832, 520, "1/2"),
     50, "1"),
    ("synthetic-256x64-q75", lambda: jpeg_frames.synthetic(256, 64), 75, None),
    ("synthetic-256x64-q100-restart", lambda: jpeg_frames.synthetic(256, 64), 100, "1B"),
    ("synthetic-16x8-q85", lambda: jpeg_frames.synthetic(16, 8), 85, None),
]


class Tally:
    def __init__(self):
        self.largest = 0
        self.sums = [0, 0, 0]
        self.counts = [0, 0, 0]
        self.within_three = 0

    def add(self, ours, theirs):
        assert len(ours) == len(theirs), (len(ours), len(theirs))
        differences = bytes(map(abs, map(int.__sub__, ours, theirs)))
        self.largest = max(self.largest, max(differences))
        for channel in range(3):
            self.sums[channel] += sum(differences[channel::3])
            self.counts[channel] += len(differences[channel::3])
        self.within_three += sum(differences.count(value) for value in range(4))

    def means(self):
        return [total / count for total, count in zip(self.sums, self.counts)]

    def mean(self):
        return sum(self.sums) / sum(self.counts)

    def share_within_three(self):
        return self.within_three / sum(self.counts)

    def line(self):
        blue, green, red = self.means()
        return ("largest %2d, mean |difference| %.3f (B %.3f G %.3f R %.3f), within 3: %.4f %%"
                % (self.largest, self.mean(), blue, green, red, 100 * self.share_within_three()))


def main():
    keljpeg = sys.argv[1]
    total = Tally()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name, picture, quality, restart in FRAMES:
            frame = jpeg_frames.compress(picture(), quality, restart)
            decoded = []
            for variant, data in (("", frame),
                                  ("-no-dht", jpeg_frames.without_segments(frame, jpeg_frames.DHT))):
                path = os.path.join(folder, name + variant + ".jpg")
                with open(path, "wb") as file:
                    file.write(data)
                ours_path = path[:-4] + ".bmp"
                subprocess.run([keljpeg, "decode", path, ours_path], check=True)
                theirs = subprocess.run(["djpeg", "-dct", "float", "-nosmooth", "-bmp", path],
                                        check=True, capture_output=True).stdout
                with open(ours_path, "rb") as file:
                    ours = jpeg_frames.bitmap_pixels(file.read())
                tally = Tally()
                tally.add(ours, jpeg_frames.bitmap_pixels(theirs))
                total.add(ours, jpeg_frames.bitmap_pixels(theirs))
                print("%-36s %s" % (name + variant, tally.line()))
                decoded.append(ours)
                if tally.mean() >= 1.0:
                    failures.append(name + variant)
            if decoded[0] != decoded[1]:
                failures.append(name + " decodes differently without its DHT segments")
    print("%-36s %s" % ("all frames", total.line()))
    if total.mean() >= 1.0 or total.share_within_three() < 0.999:
        failures.append("all frames")
    if failures:
        print("outside the bounds: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
