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


def ffmpeg_part(frame):
    """FFmpeg's mpjpeg part: a short header, the length named in its own letter case."""
    return (b"--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: " +
            str(len(frame)).encode() + b"\r\n\r\n" + frame + b"\r\n")


def camera_part(frame):
    """A network camera's part: another field first, the length in capitals."""
    return (b"--myboundary\r\nX-Timestamp: 1735000000.5\r\nCONTENT-LENGTH:" +
            str(len(frame)).encode() + b"\r\n\r\n" + frame + b"\r\n")


def unsized_part(frame):
    return b"--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + frame + b"\r\n"


def chunked(stream, size):
    """HTTP/1.1 chunk framing around the stream, as a transport that did not remove it would
    hand it over."""
    pieces = [stream[at:at + size] for at in range(0, len(stream), size)]
    return b"".join(b"%x\r\n" % len(piece) + piece + b"\r\n" for piece in pieces) + b"0\r\n\r\n"


def seeds():
    """First byte: reads of at most its low five bits (0: 4,096); bit 6 the multipart cutter;
    bit 5 the designed camera's response header, or the announced boundary; bit 7 a Testshot."""
    small = jpeg_frames.compress(jpeg_frames.synthetic(16, 8), 75)
    wide = jpeg_frames.compress(jpeg_frames.synthetic(32, 16), 90, "1B")
    response = b"ICY 200 OK\r\nicy-name: a camera that is no web server\r\nicy-pub: 0\r\n\r\n"
    yield b"\x00" + part(small) + part(wide)
    yield b"\x01" + part(small)
    yield b"\x81" + part(wide) + part(small + b"\r\n")
    yield b"\x20" + response + part(small) + part(wide)
    yield b"\x40" + ffmpeg_part(small) + ffmpeg_part(wide)
    yield b"\x47" + camera_part(wide) + camera_part(small)
    yield b"\x60" + unsized_part(small) + unsized_part(wide) + b"--myboundary--\r\n"
    yield b"\x43" + unsized_part(wide) + b"--myboundary--\r\n"
    yield b"\x40" + b"JUNK\r\n" + ffmpeg_part(small[:40]) + ffmpeg_part(wide)
    yield b"\x00" + chunked(ffmpeg_part(small) + ffmpeg_part(wide), 7)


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
