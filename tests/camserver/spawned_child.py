"""The command that camserver --spawn starts in the tests: reads frames from its standard
input and reports what it saw in a JSON file.

    spawned_child.py RESULT MODE WORD...

MODE "post" posts the stop signal after three frames and reads on to the end of the stream;
"exit" ends with code 3 after three frames; "read" reads to the end of the stream; "size" does
too, and reports the size of its standard input's pipe after three frames."""
import fcntl
import json
import os
import subprocess
import sys

from harness import PART_HEADER_TEXT, VideoReader


class StandardInput:
    def recv(self, count):
        return os.read(0, count)


def main():
    result_path, mode = sys.argv[1], sys.argv[2]
    reader = VideoReader(StandardInput())
    result = {"argv": sys.argv[3:], "starts_with_part_header":
              reader.read(len(PART_HEADER_TEXT)) == PART_HEADER_TEXT}
    reader.pending = PART_HEADER_TEXT + reader.pending
    result["frames"] = len([reader.read_frame() for _ in range(3)])
    if mode == "post":
        poster = subprocess.run([os.environ["POST_STOP_SIGNAL"]], capture_output=True, text=True)
        result["post"] = poster.stdout.strip()
    if mode == "size":
        result["pipe_size"] = fcntl.fcntl(0, fcntl.F_GETPIPE_SZ)
    if mode == "exit":
        write(result_path, result)
        sys.exit(3)
    # Writing the result first lets the test go on while the stream is still open.
    write(result_path, result)
    while reader.read(65536):
        pass
    result["end_of_stream"] = True
    write(result_path, result)


def write(path, result):
    with open(path + ".new", "w") as file:
        json.dump(result, file)
    os.replace(path + ".new", path)


main()
