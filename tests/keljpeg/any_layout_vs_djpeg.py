#!/usr/bin/python3
"""keljpeg decode of frames in every layout the decoder takes, against libjpeg-turbo's
djpeg -nosmooth -dct float (which repeats chrominance samples as the decoder does): frames made
here with cjpeg (4:2:0, 4:4:4, 4:4:0, greyscale, optimised tables, restart markers, sizes that
are no multiple of the MCU) and with FFmpeg (4:2:0 with its own tables, and its spelling of
4:2:2), and 3840 x 2160 and 2592 x 1944 frames, the sizes of today's cameras. Prints one line per frame: the largest difference, the mean absolute difference and the
share of samples within 3. Fails when a frame's mean reaches 1.5 or fewer than 99 % of its
samples are within 3.

usage: any_layout_vs_djpeg.py KELJPEG"""

import os
import subprocess
import sys
import tempfile

import jpeg_frames


def photo(width, height, scale="1/2"):
    return lambda: jpeg_frames.photograph("Blinds.jpg", width, height, scale)


def large_photo(width, height):
    return lambda: jpeg_frames.photograph("../abstract/Elephants_5640x3172.jpg", width, height)


def cjpeg(*options):
    return lambda ppm: subprocess.run(["cjpeg", "-quality", "85"] + list(options), input=ppm,
                                      check=True, capture_output=True).stdout


def ffmpeg(pix_fmt):
    def encode(ppm):
        return subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "image2pipe", "-c:v", "ppm",
                               "-i", "-", "-pix_fmt", pix_fmt, "-f", "mjpeg", "-"], input=ppm,
                              check=True, capture_output=True).stdout
    return encode


FRAMES = [
    # name, picture, encoder
    ("cjpeg 4:2:0 642x482", photo(642, 482), cjpeg("-sample", "2x2")),
    ("cjpeg 4:2:0 17x9", lambda: jpeg_frames.synthetic(17, 9), cjpeg("-sample", "2x2")),
    ("cjpeg 4:2:0 1366x768", photo(1366, 768, "1/1"), cjpeg("-sample", "2x2")),
    ("cjpeg 4:2:0 1920x1080", photo(1920, 1080, "1/1"), cjpeg("-sample", "2x2")),
    ("cjpeg 4:4:4 642x482", photo(642, 482), cjpeg("-sample", "1x1")),
    ("cjpeg 4:4:0 642x482", photo(642, 482), cjpeg("-sample", "1x2")),
    ("cjpeg greyscale 642x482", photo(642, 482), cjpeg("-grayscale")),
    ("cjpeg 4:2:0 -optimize", photo(640, 480), cjpeg("-sample", "2x2", "-optimize")),
    ("cjpeg 4:2:2 -optimize", photo(640, 480), cjpeg("-sample", "2x1", "-optimize")),
    ("cjpeg 4:2:0 -restart 1", photo(642, 482), cjpeg("-sample", "2x2", "-restart", "1")),
    ("cjpeg 4:4:4 -restart 5B", photo(642, 482), cjpeg("-sample", "1x1", "-restart", "5B")),
    ("cjpeg 4:2:2 642x482", photo(642, 482), cjpeg("-sample", "2x1")),
    ("cjpeg 4:2:0 -quality 5 (SOF1)", photo(640, 480), lambda ppm: subprocess.run(
        ["cjpeg", "-quality", "5", "-sample", "2x2"], input=ppm, check=True,
        capture_output=True).stdout),
    ("ffmpeg yuvj420p 642x482", photo(642, 482), ffmpeg("yuvj420p")),
    ("ffmpeg yuvj422p 642x482", photo(642, 482), ffmpeg("yuvj422p")),
    # Today's camera sizes, beyond the designed sources' 1920 x 1080.
    ("cjpeg 4:2:0 3840x2160", large_photo(3840, 2160), cjpeg("-sample", "2x2")),
    ("cjpeg 4:2:2 2592x1944", large_photo(2592, 1944), cjpeg("-sample", "2x1")),
]


def read_pnm(data):
    """(width, height, RGB bytes) of djpeg's PPM, or of its PGM with grey repeated."""
    if data[:2] != b"P5":
        return jpeg_frames.read_ppm(data)
    width, height, _ = jpeg_frames.read_ppm(b"P6" + data[2:] + bytes(2 * len(data)))
    grey = data[len(data) - width * height:]
    return width, height, bytes(value for value in grey for _ in range(3))


def read_bitmap(data):
    """(width, height, RGB bytes top row first) of the 24-bit bitmap keljpeg writes."""
    header = int.from_bytes(data[14:18], "little")
    if header == 12:
        width, height = (int.from_bytes(data[18:20], "little"),
                         int.from_bytes(data[20:22], "little"))
    else:
        width, height = (int.from_bytes(data[18:22], "little"),
                         int.from_bytes(data[22:26], "little"))
    pixels = jpeg_frames.bitmap_pixels(data)
    stride = len(pixels) // height
    rgb = bytearray(3 * width * height)
    for row in range(height):
        line = pixels[(height - 1 - row) * stride:(height - 1 - row) * stride + 3 * width]
        at = 3 * width * row
        for channel in range(3):
            rgb[at + channel:at + 3 * width:3] = line[2 - channel::3]
    return width, height, bytes(rgb)


def compare(ours, theirs):
    differences = bytes(map(abs, map(int.__sub__, ours, theirs)))
    within = sum(differences.count(value) for value in range(4))
    return max(differences), sum(differences) / len(differences), within / len(differences)


def main():
    keljpeg = sys.argv[1]
    failures = []
    print("%-32s %9s  %7s %6s %9s" % ("frame", "size", "largest", "mean", "within 3"))
    with tempfile.TemporaryDirectory() as folder:
        for number, (name, picture, encode) in enumerate(FRAMES):
            path = os.path.join(folder, "frame%d.jpg" % number)
            with open(path, "wb") as file:
                file.write(encode(picture()))
            result = subprocess.run([keljpeg, "decode", path, path + ".bmp"],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                print("%-32s %s" % (name, result.stderr.strip()))
                failures.append(name)
                continue
            with open(path + ".bmp", "rb") as file:
                width, height, ours = read_bitmap(file.read())
            theirs_width, theirs_height, theirs = read_pnm(subprocess.run(
                ["djpeg", "-dct", "float", "-nosmooth", path], check=True,
                capture_output=True).stdout)
            if (width, height) != (theirs_width, theirs_height):
                failures.append(name + " has another size")
                continue
            largest, mean, within = compare(ours, theirs)
            print("%-32s %9s  %7d %6.3f %8.3f%%" % (name, "%dx%d" % (width, height), largest,
                                                    mean, 100 * within))
            if mean >= 1.5 or within < 0.99:
                failures.append(name)
    if failures:
        print("outside the bounds: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
