#!/usr/bin/python3
"""Runs the frame receiver's fuzz target for FUZZ_SECONDS (default 60) seconds from a few
streams of tiny valid frames made here with cjpeg, behind their part headers.

usage: run_receiver_fuzzer.py FUZZER"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "keljpeg"))
import jpeg_frames  # noqa: E402

PART_HEADER = b"\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\nContent-Length:   "


def part(frame):
    return PART_HEADER + str(len(frame)).encode() + b"\r\n\r\n" + frame


def seeds():
    small = jpeg_frames.compress(jpeg_frames.synthetic(16, 8), 75)
    wide = jpeg_frames.compress(jpeg_frames.synthetic(32, 16), 90, "1B")
    yield b"\x00" + part(small) + part(wide)
    yield b"\x01" + part(small)
    yield b"\xc1" + part(wide) + part(small + b"\r\n")


def main():
    fuzzer = sys.argv[1]
    seconds = os.environ.get("FUZZ_SECONDS", "60")
    with tempfile.TemporaryDirectory() as folder:
        corpus = os.path.join(folder, "corpus")
        os.mkdir(corpus)
        for number, stream in enumerate(seeds()):
            with open(os.path.join(corpus, "seed%d" % number), "wb") as file:
                file.write(stream)
        return subprocess.run([fuzzer, "-max_total_time=" + seconds, "-max_len=65536",
                               "-timeout=20", "-rss_limit_mb=4096", "-print_final_stats=1",
                               corpus]).returncode


if __name__ == "__main__":
    sys.exit(main())
