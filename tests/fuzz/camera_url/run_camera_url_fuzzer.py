#!/usr/bin/python3
"""Runs the camera URL's fuzz target for FUZZ_SECONDS (default 30) seconds from a few URLs of
every shape the scanner knows.

usage: run_camera_url_fuzzer.py FUZZER"""

import os
import subprocess
import sys
import tempfile

SEEDS = [b"http://cam.local/video.cgi", b"https://ann:s%65cret@[::1]:08443/s?pwd=x#frag",
         b"http://me:se/cret@camera:99999/h?user=a@b", b"HTTP://a@b:c@d@cam/",
         b"http://ann%0d%0aX:pw@host/", b"http://u:%zz@cam:0/"]


def main():
    fuzzer = sys.argv[1]
    seconds = os.environ.get("FUZZ_SECONDS", "30")
    with tempfile.TemporaryDirectory() as folder:
        for number, seed in enumerate(SEEDS):
            with open(os.path.join(folder, "seed%d" % number), "wb") as file:
                file.write(seed)
        return subprocess.run([fuzzer, "-max_total_time=" + seconds, "-max_len=4096",
                               "-timeout=20", "-print_final_stats=1", folder]).returncode


if __name__ == "__main__":
    sys.exit(main())
