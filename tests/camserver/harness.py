"""Starts camserver as a user would and reads its streams with a parser of our own."""
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CAMSERVER = os.environ["CAMSERVER"]
LENGTH_POSITION = 62
# Bytes 0 to 61 of every part header, as camserver --help describes them.
PART_HEADER_TEXT = (b"\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\n"
                    b"Content-Length:   ")
END = b"\r\n\r\n"


def part_header(length):
    return PART_HEADER_TEXT + str(length).encode() + END


class Server:
    """One camserver process in a runtime folder of its own."""

    def __init__(self, *arguments, runtime=None, user=None):
        self.runtime = runtime or tempfile.mkdtemp(prefix="camserver-test-")
        self.environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        command = [CAMSERVER, *arguments]
        if "--no-http" not in arguments and "--http-port" not in arguments:
            command += ["--http-port", "0"]
        self.connections = []
        self.process = subprocess.Popen(command, env=self.environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, **as_user(user))
        self.start_line = ""
        if select.select([self.process.stdout], [], [], 10)[0]:
            self.start_line = self.process.stdout.readline().decode()
        else:
            self.process.kill()
        if not self.start_line.startswith("camserver: "):
            self.process.wait(10)
            raise AssertionError("camserver did not start: " + self.start_line +
                                 self.process.stderr.read().decode())
        self.items = {}
        for item in self.start_line[len("camserver: "):].strip().split("; "):
            for key in ("video pipe", "audio pipe", "HTTP"):
                if item.startswith(key + " "):
                    self.items[key] = item[len(key) + 1:]

    def video_path(self):
        return self.items["video pipe"]

    def audio_path(self):
        return self.items["audio pipe"]

    def http_address(self):
        host, port = self.items["HTTP"].rsplit(":", 1)
        return host, int(port)

    def connect_video(self):
        return self.keep(connect_unix(self.video_path()))

    def connect_audio(self):
        return self.keep(connect_unix(self.audio_path()))

    def connect_http(self, request=b"GET / HTTP:1.1\r\n"):
        connection = self.keep(socket.create_connection(self.http_address(), timeout=10))
        connection.sendall(request)
        return connection

    def keep(self, connection):
        self.connections.append(connection)
        return connection

    def finish(self, interrupt=True, timeout=10):
        """Ends the server (Ctrl+C unless it ends by itself) and gives its exit code and the
        rest of its standard output and standard error."""
        if interrupt and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        out, err = self.process.communicate(timeout=timeout)
        check_sanitizers(err.decode())
        return self.process.returncode, out.decode(), err.decode()

    def close(self):
        for connection in self.connections:
            connection.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            _, err = self.process.communicate(timeout=10)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            shutil.rmtree(self.runtime, ignore_errors=True)
        check_sanitizers(err.decode() if err else "")

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def as_user(user):
    """subprocess arguments that run a program as `user` (a pwd entry), or as we are (None)."""
    return {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []} if user else {}


def check_sanitizers(err):
    """A sanitizer's report fails the test even when the stream looked right."""
    for mark in ("ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer"):
        assert mark not in err, err


def connect_unix(path, within=10.0):
    """A connection to the pipe; while its queue of waiting clients is full, asked again, as
    the viewer does when the pipe is busy."""
    deadline = time.monotonic() + within
    while True:
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.settimeout(10)
        try:
            connection.connect(path)
            return connection
        except BlockingIOError:
            connection.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)


class StreamReader:
    """Reads exact byte counts from a socket; b"" marks the end of the stream."""

    def __init__(self, connection):
        self.connection = connection
        self.pending = b""

    def read(self, count):
        while len(self.pending) < count:
            data = self.connection.recv(max(65536, count - len(self.pending)))
            if not data:
                break
            self.pending += data
        taken, self.pending = self.pending[:count], self.pending[count:]
        return taken

    def read_to_end(self, within=10.0, limit=1 << 30):
        """Everything up to the end of the stream. A stream that goes on for more than `within`
        seconds or past `limit` bytes fails, where a plain loop would read for ever."""
        deadline = time.monotonic() + within
        data, self.pending = self.pending, b""
        while len(data) <= limit and time.monotonic() < deadline:
            piece = self.connection.recv(65536)
            if not piece:
                return data
            data += piece
        raise AssertionError("the stream did not end: %d bytes in %.1f s" %
                             (len(data), within + time.monotonic() - deadline))

    def at_end(self):
        """True when the stream has ended; reads ahead without taking anything."""
        byte = self.read(1)
        self.pending = byte + self.pending
        return byte == b""

    def read_through_blank_line(self, first=1, limit=100000):
        """The viewer's way: grow the block until it ends with CR LF CR LF."""
        block = self.read(first)
        while not block.endswith(END):
            byte = self.read(1)
            if not byte or len(block) > limit:
                raise AssertionError("no CR LF CR LF after %r" % block[:100])
            block += byte
        return block


class VideoReader(StreamReader):
    def read_part_header(self):
        """The length that a well-formed part header announces."""
        header = self.read_through_blank_line()
        assert len(header) >= 67, header
        match = re.fullmatch(rb"(\d+)\r\n\r\n", header[LENGTH_POSITION:])
        assert match, "no length at byte 62 of %r" % header
        assert header == part_header(int(match.group(1))), header
        return int(match.group(1))

    def read_frame(self):
        length = self.read_part_header()
        frame = self.read(length)
        assert len(frame) == length, "stream ended inside a frame"
        assert frame[:2] == b"\xff\xd8" and frame[-2:] == b"\xff\xd9", frame[:4] + frame[-4:]
        return frame

    def read_http_response(self):
        response = self.read_through_blank_line()
        assert len(response) >= 67, response
        return response


def jpeg_segments(frame):
    """(marker, payload) of each marker segment up to the start of scan."""
    segments = []
    position = 2
    while True:
        assert frame[position] == 0xFF, "no marker at %d" % position
        marker = frame[position + 1]
        length = int.from_bytes(frame[position + 2:position + 4], "big")
        segments.append((marker, frame[position + 4:position + 2 + length]))
        position += 2 + length
        if marker == 0xDA:
            return segments


def make_jpeg(directory, name, width, height, seed):
    """A JPEG made by libjpeg-turbo's cjpeg from a picture of our own."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 7 + seed * 50) % 256, (y * 5 + seed * 90) % 256,
                             (x + y + seed * 30) % 256))
    ppm = os.path.join(directory, name + ".ppm")
    with open(ppm, "wb") as file:
        file.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
    path = os.path.join(directory, name)
    subprocess.run(["cjpeg", "-sample", "2x1,1x1,1x1", "-quality", "90", "-outfile", path, ppm],
                   check=True)
    os.remove(ppm)
    with open(path, "rb") as file:
        return file.read()


def wait_until(condition, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False
