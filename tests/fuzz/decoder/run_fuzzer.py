#!/usr/bin/python3
"""Runs the decoder's fuzz target for FUZZ_SECONDS (default 60) seconds from a few tiny valid
frames made here with cjpeg, each without the FF D8 and FF D9 that the target adds: frames of
the designed layout and of the layouts of the general path (4:2:0, 4:4:4, 4:4:0, greyscale,
optimised tables, restart markers, sizes that are no multiple of the MCU).

usage: run_fuzzer.py FUZZER"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "keljpeg"))
import jpeg_frames  # noqa: E402


def cjpeg(ppm, *options):
    return subprocess.run(["cjpeg"] + list(options), input=ppm, check=True,
                          capture_output=True).stdout


def seeds():
    picture = jpeg_frames.synthetic(32, 16)
    yield jpeg_frames.compress(jpeg_frames.synthetic(16, 8), 75)
    yield jpeg_frames.compress(picture, 90, "1B")
    yield jpeg_frames.without_segments(jpeg_frames.compress(picture, 30, "1"), jpeg_frames.DHT)
    odd = jpeg_frames.synthetic(19, 11)
    yield cjpeg(odd, "-sample", "2x2", "-optimize", "-restart", "1B")
    yield cjpeg(odd, "-sample", "1x1", "-quality", "5")
    yield cjpeg(odd, "-sample", "1x2")
    yield cjpeg(odd, "-grayscale", "-optimize")


def main():
    fuzzer = sys.argv[1]
    seconds = os.environ.get("FUZZ_SECONDS", "60")
    with tempfile.TemporaryDirectory() as folder:
        corpus = os.path.join(folder, "corpus")
        os.mkdir(corpus)
        for number, frame in enumerate(seeds()):
            with open(os.path.join(corpus, "seed%d" % number), "wb") as file:
                file.write(frame[2:-2])
        return subprocess.run([fuzzer, "-max_total_time=" + seconds, "-timeout=20",
                               "-rss_limit_mb=4096", "-print_final_stats=1", corpus]).returncode


if __name__ == "__main__":
    sys.exit(main())
