"""End-to-end tests of camserver: the real program, read with parsers written here."""
import fcntl
import hashlib
import json
import os
import pwd
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from harness import (END, PART_HEADER_TEXT, Server, StreamReader, VideoReader, as_user,
                     jpeg_segments, make_jpeg, part_header, wait_until)

# Code-length counts of the standard Huffman tables, by class and table number.
STANDARD_TABLE_COUNTS = {
    (0, 0): [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0],
    (0, 1): [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0],
    (1, 0): [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D],
    (1, 1): [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77],
}
STANDARD_TABLE_FIRST_VALUES = {
    (0, 0): [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
    (0, 1): [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
    (1, 0): [0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12],
    (1, 1): [0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21],
}


def other_user(test):
    """The user nobody, for tests of what another user can do; they need root to switch."""
    if os.geteuid() != 0:
        test.skipTest("switching to another user needs root")
    return pwd.getpwnam("nobody")


def fnv1a(text):
    """FNV-1a of the text, 32 bits."""
    value = 2166136261
    for byte in text.encode():
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def folder_of(user):
    """A private runtime folder of the user's own, removed by the test."""
    folder = tempfile.mkdtemp(prefix="camserver-%s-" % user.pw_name)
    os.chown(folder, user.pw_uid, user.pw_gid)
    return folder


def camserver_set_up(runtime, *arguments, user=None):
    """A camserver that should fail in its set-up: its exit code, standard output and error."""
    result = subprocess.run([os.environ["CAMSERVER"], "--no-http", "--no-audio", "--pattern",
                             "32x16", *arguments], capture_output=True, text=True, timeout=10,
                            env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                            **as_user(user))
    return result.returncode, result.stdout, result.stderr


def huffman_tables(frame):
    tables = {}
    for marker, payload in jpeg_segments(frame):
        while marker == 0xC4 and payload:
            key = (payload[0] >> 4, payload[0] & 15)
            counts = list(payload[1:17])
            tables[key] = (counts, list(payload[17:17 + sum(counts)]))
            payload = payload[17 + sum(counts):]
    return tables


def frame_geometry(frame):
    """(width, height, [(component, sampling)]) from the SOF0 segment; fails on another SOF."""
    segments = dict(jpeg_segments(frame))
    assert not any(0xC1 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC)
                   for marker in segments), "not a baseline frame"
    sof = segments[0xC0]
    assert sof[0] == 8
    components = [(sof[6 + 3 * i], sof[7 + 3 * i]) for i in range(sof[5])]
    return int.from_bytes(sof[3:5], "big"), int.from_bytes(sof[1:3], "big"), components


def djpeg_size(frame):
    """The size libjpeg-turbo's djpeg decodes the frame to."""
    result = subprocess.run(["djpeg", "-pnm"], input=frame, stdout=subprocess.PIPE, check=True)
    fields = result.stdout.split(maxsplit=3)
    return int(fields[1]), int(fields[2])


def read_frames(reader, count):
    return [reader.read_frame() for _ in range(count)]


def frames_within(server, transport, deadline):
    """How many frames a viewer that asks again while it is turned away got by `deadline`:
    2, or 0 when it never got in."""
    while time.monotonic() < deadline:
        if transport == "http":
            reader = VideoReader(server.connect_http())
            if not reader.read_http_response().startswith(b"HTTP/1.0 200 OK"):
                time.sleep(0.2)
                continue
        else:
            reader = VideoReader(server.connect_video())
            if reader.at_end():
                time.sleep(0.2)
                continue
        return len(read_frames(reader, 2))
    return 0


class PatternStream(unittest.TestCase):
    def test_frames_are_baseline_422_with_the_standard_tables(self):
        with Server("--pattern", "320x240", "--fps", "100", "--no-audio") as server:
            frames = read_frames(VideoReader(server.connect_video()), 4)
        for frame in frames:
            self.assertEqual(frame_geometry(frame), (320, 240, [(1, 0x21), (2, 0x11), (3, 0x11)]))
            tables = huffman_tables(frame)
            self.assertEqual(sorted(tables), sorted(STANDARD_TABLE_COUNTS))
            for key, (counts, values) in tables.items():
                self.assertEqual(counts, STANDARD_TABLE_COUNTS[key])
                self.assertEqual(values[:len(STANDARD_TABLE_FIRST_VALUES[key])],
                                 STANDARD_TABLE_FIRST_VALUES[key])
            self.assertNotIn(0xDD, dict(jpeg_segments(frame)), "no restart interval")
            self.assertEqual(djpeg_size(frame), (320, 240))
        self.assertEqual(len(set(frames)), len(frames), "the picture moves")

    def test_no_dht_strips_the_tables_and_the_frame_still_decodes(self):
        with Server("--pattern", "64x32", "--fps", "100", "--no-audio", "--no-dht") as server:
            frame = VideoReader(server.connect_video()).read_frame()
        self.assertNotIn(0xC4, dict(jpeg_segments(frame)))
        self.assertEqual(djpeg_size(frame), (64, 32))

    def test_size_switch_alternates_two_sizes(self):
        with Server("--pattern", "64x32", "--alt-size", "32x16", "--size-switch", "2", "--fps",
                    "100", "--no-audio", "--no-http") as server:
            frames = read_frames(VideoReader(server.connect_video()), 10)
        sizes = [frame_geometry(frame)[:2] for frame in frames]
        self.assertEqual(set(sizes), {(64, 32), (32, 16)})
        self.assertEqual(max(map(len, "".join("ab"[s == (64, 32)] for s in sizes).replace(
            "ab", "a b").replace("ba", "b a").split())), 2)


class FileSources(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="camserver-frames-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.files = [make_jpeg(self.folder, name, 32 + 16 * i, 16, i)
                      for i, name in enumerate(["b.jpg", "a.jpg", "c.JPEG"])]

    def path(self, name):
        return os.path.join(self.folder, name)

    def assert_cycle(self, frames, files):
        start = files.index(frames[0])
        for index, frame in enumerate(frames):
            self.assertEqual(frame, files[(start + index) % len(files)], "frame %d" % index)

    def test_frames_are_sent_byte_for_byte_in_order_and_looped(self):
        with Server("--frames", self.path("c.JPEG"), self.path("a.jpg"), "--fps", "100",
                    "--no-audio", "--no-http") as server:
            frames = read_frames(VideoReader(server.connect_video()), 5)
        self.assert_cycle(frames, [self.files[2], self.files[1]])

    def test_a_folder_gives_its_jpeg_files_in_name_order(self):
        with open(self.path("notes.txt"), "w") as notes:
            notes.write("not a frame")
        with Server("--frames", self.folder, "--fps", "100", "--no-audio", "--no-http") as server:
            frames = read_frames(VideoReader(server.connect_video()), 7)
        self.assert_cycle(frames, [self.files[1], self.files[0], self.files[2]])

    def test_mjpeg_file_is_cut_into_its_frames(self):
        with open(self.path("all.mjpeg"), "wb") as mjpeg:
            mjpeg.write(b"\r\n".join(self.files) + b"\r\n")
        with Server("--mjpeg", self.path("all.mjpeg"), "--fps", "100", "--no-audio",
                    "--no-http") as server:
            frames = read_frames(VideoReader(server.connect_video()), 6)
        self.assert_cycle(frames, self.files)

    def test_http_serves_the_same_frames_to_both_kinds_of_request(self):
        requests = [b"GET / HTTP:1.1\r\n",
                    b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"]
        with Server("--frames", self.path("a.jpg"), "--fps", "100", "--no-audio") as server:
            for request in requests:
                with self.subTest(request=request):
                    reader = VideoReader(server.connect_http(request))
                    response = reader.read_http_response()
                    self.assertTrue(response.startswith(b"HTTP/1.0 200 OK\r\n"), response)
                    self.assertIn(b"multipart/x-mixed-replace; boundary=kelvanoframe", response)
                    self.assertEqual(response.count(END), 1)
                    self.assertEqual(read_frames(reader, 3), [self.files[1]] * 3)


class Clients(unittest.TestCase):
    def test_two_clients_get_the_same_stream_and_one_leaving_mid_frame_harms_none(self):
        with Server("--pattern", "64x32", "--fps", "100", "--no-audio") as server:
            first = VideoReader(server.connect_video())
            second = VideoReader(server.connect_http())
            second.read_http_response()
            leaving = VideoReader(server.connect_video())
            leaving.read_part_header()
            leaving.read(20)
            leaving.connection.close()
            frames = [read_frames(first, 20), read_frames(second, 20)]
            common = set(frames[0]) & set(frames[1])
            self.assertGreaterEqual(len(common), 15, "both see the same frames")
            late = VideoReader(server.connect_video())
            self.assertEqual(len(read_frames(late, 3)), 3)
            self.assertIsNone(server.process.poll())

    def test_a_stalled_client_holds_up_neither_the_source_nor_the_others(self):
        with Server("--pattern", "640x480", "--quality", "100", "--fps", "50", "--no-audio",
                    "--no-http") as server:
            stalled = server.connect_video()
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            reader = VideoReader(server.connect_video())
            started = time.monotonic()
            frames = []
            while time.monotonic() - started < 1.5:
                frames.append(reader.read_frame())
            # 75 frames are due in 1.5 s, far more than the stalled client's buffers hold.
            self.assertGreaterEqual(len(frames), 40)
            self.assertEqual(len(set(frames)), len(frames))
            stalled.close()

    def test_clients_that_never_read_are_dropped_and_free_their_slots(self):
        with Server("--pattern", "320x240", "--quality", "95", "--fps", "100",
                    "--no-audio") as server:
            # A viewer that reads slowly, 64 KB every 2 s, is never dropped for it.
            slow = VideoReader(server.connect_video())
            # 70 clients on each transport ask for the stream and never read: 63 or 64 of them
            # hold every slot until they have taken no byte for 10 s.
            never_reading = []
            for _ in range(70):
                never_reading += [server.connect_http(), server.connect_video()]
            started = time.monotonic()
            viewers = {"http": [], "pipe": []}
            threads = [threading.Thread(target=lambda kind=kind: viewers[kind].append(
                frames_within(server, kind, started + 15))) for kind in viewers]
            for thread in threads:
                thread.start()
            while any(thread.is_alive() for thread in threads) or \
                    time.monotonic() - started < 12:
                slow.pending += slow.connection.recv(65536)
                time.sleep(2)
            for thread in threads:
                thread.join()
            self.assertEqual(viewers, {"http": [2], "pipe": [2]}, "new viewers got frames")
            # The dropped clients' streams end behind what their buffers hold.
            for connection in never_reading[:2]:
                StreamReader(connection).read_to_end(limit=64 << 20)
            self.assertEqual(len(read_frames(slow, 40)), 40)

    def test_every_frame_holds_the_source_for_a_slow_client_and_skips_none(self):
        folder = tempfile.mkdtemp(prefix="camserver-every-")
        self.addCleanup(shutil.rmtree, folder)
        # Seven frames of 150 KB (comment segments behind the start of image), so that the
        # pauses below hold the writer up mid-frame: without --every-frame the client would
        # skip to the newest frame, 6 times in 7 landing on another file than the next one.
        files = []
        for i in range(7):
            frame = make_jpeg(folder, "%d.jpg" % i, 32, 16, i)
            padded = frame[:2] + (b"\xff\xfe\xff\xff" + bytes(65533)) * 2 + \
                b"\xff\xfe\x4e\x22" + bytes(20000) + frame[2:]
            with open(os.path.join(folder, "%d.jpg" % i), "wb") as file:
                file.write(padded)
            files.append(padded)
        for transport in ("pipe", "http"):
            with self.subTest(transport=transport), \
                    Server("--frames", folder, "--fps", "100", "--no-audio",
                           "--every-frame") as server:
                if transport == "pipe":
                    reader = VideoReader(server.connect_video())
                else:
                    reader = VideoReader(server.connect_http())
                    reader.read_http_response()
                frames = []
                for _ in range(3):
                    frames += read_frames(reader, 2)
                    time.sleep(0.7)
                frames += read_frames(reader, 8)
                start = files.index(frames[0])
                self.assertEqual([files.index(frame) for frame in frames],
                                 [(start + i) % 7 for i in range(len(frames))])

    def test_every_frame_gives_a_pipe_client_room_for_the_frames_owed(self):
        # 4 MB, as a TCP connection grows its own, where the kernel allows a socket that much.
        with open("/proc/sys/net/core/wmem_max") as limit:
            allowed = int(limit.read())
        if allowed < 2 << 20:
            self.skipTest("net.core.wmem_max allows no more than %d bytes" % allowed)
        with Server("--pattern", "640x480", "--quality", "100", "--fps", "100", "--no-audio",
                    "--no-http", "--every-frame") as server:
            idle = server.connect_video()

            def waiting():
                count = fcntl.ioctl(idle.fileno(), termios.FIONREAD, struct.pack("i", 0))
                return struct.unpack("i", count)[0]
            self.assertTrue(wait_until(lambda: waiting() > 2 << 20, timeout=20),
                            "%d bytes waiting for a client that has not read" % waiting())

class HttpRequests(unittest.TestCase):
    def status_of(self, server, request):
        """The status line and the body of the reply, which must end: a stream in its place
        fails at once instead of being read for ever."""
        reply = StreamReader(server.connect_http(request))
        status = reply.read_through_blank_line()
        return status.split(b"\r\n")[0], reply.read_to_end(limit=4096)

    def test_bad_requests_are_answered_and_closed_while_another_client_streams(self):
        with Server("--pattern", "64x32", "--fps", "100", "--no-audio") as server:
            streaming = VideoReader(server.connect_http())
            streaming.read_http_response()
            started = time.monotonic()
            timed_out = []
            unfinished = threading.Thread(target=lambda: timed_out.append(
                self.status_of(server, b"GET / HTTP/1.1\r\nHost: x\r\n")[0]))
            unfinished.start()
            for request in [b"HELLO\r\n\r\n", b"\x16\x03\x01\x00\xa5\x01", b"POST / HTTP/1.1\r\n\r\n",
                            b"GET / HTTP/1.1\r\nnot a field\r\n\r\n", b"GET / HTTP/1.1\n\n"]:
                with self.subTest(request=request):
                    asked = time.monotonic()
                    status, body = self.status_of(server, request)
                    # Well before the 2 s that a request may take to arrive.
                    self.assertLess(time.monotonic() - asked, 1.5, "garbage is refused at once")
                    self.assertEqual(status, b"HTTP/1.0 400 Bad Request")
                    self.assertEqual(body, b"400 Bad Request\n")
                    read_frames(streaming, 2)
            unfinished.join()
            self.assertEqual(timed_out, [b"HTTP/1.0 408 Request Timeout"])
            self.assertGreater(time.monotonic() - started, 1.9)
            read_frames(streaming, 2)
            self.assertIsNone(server.process.poll())

    def test_clients_past_the_limit_are_turned_away_without_harm(self):
        with Server("--pattern", "64x32", "--fps", "100", "--no-audio") as server:
            held = []
            for _ in range(80):
                connection = server.connect_http()
                response = StreamReader(connection).read_through_blank_line()
                if not response.startswith(b"HTTP/1.0 200 OK\r\n"):
                    break
                held.append(connection)
            self.assertEqual(len(held), 64)
            self.assertTrue(response.startswith(b"HTTP/1.0 503 Service Unavailable\r\n"))
            read_frames(VideoReader(server.connect_video()), 3)
            for connection in held:
                connection.close()
            self.assertTrue(wait_until(lambda: self.streams(server)))

    def test_unfinished_requests_keep_no_viewer_out(self):
        with Server("--pattern", "64x32", "--fps", "100", "--no-audio") as server:
            held = [server.connect_http(b"GET / HTTP/1.1\r\n") for _ in range(100)]
            self.assertTrue(self.streams(server))
            # The 36 requests that waited longest made room at once; the others wait on.
            first = StreamReader(held[0]).read_through_blank_line()
            self.assertTrue(first.startswith(b"HTTP/1.0 408 Request Timeout\r\n"), first)
            held[-1].setblocking(False)
            with self.assertRaises(BlockingIOError):
                held[-1].recv(1)

    def streams(self, server):
        reader = VideoReader(server.connect_http())
        if not reader.read_http_response().startswith(b"HTTP/1.0 200 OK"):
            return False
        return len(read_frames(reader, 2)) == 2


class Audio(unittest.TestCase):
    def read_chunks(self, reader, total):
        chunks = []
        while sum(map(len, chunks)) < total:
            chunk_header = reader.read(8)
            self.assertEqual(chunk_header[:4], b"data")
            length = int.from_bytes(chunk_header[4:], "little")
            self.assertLessEqual(length, 4096)
            chunks.append(reader.read(length))
            self.assertEqual(len(chunks[-1]), length)
        return chunks

    def test_tone_stream_header_chunks_and_real_time_pacing(self):
        with Server("--no-video", "--no-http") as server:
            reader = StreamReader(server.connect_audio())
            header = reader.read(36)
            started = time.monotonic()
            # One second: 22,050 samples of two 16-bit channels.
            chunks = self.read_chunks(reader, 88200)
            first_second = time.monotonic() - started
            self.read_chunks(reader, 88200)
            two_seconds = time.monotonic() - started
        self.assertEqual(header, b"RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0"
                         + (22050).to_bytes(4, "little") + (88200).to_bytes(4, "little")
                         + b"\x04\0\x10\0")
        self.assertTrue(all(len(chunk) == 4096 for chunk in chunks))
        # The stream leads real time by a tenth of a second.
        self.assertGreater(first_second, 0.75)
        self.assertLess(first_second, 1.25)
        self.assertGreater(two_seconds, 1.75)
        self.assertLess(two_seconds, 2.3)
        samples = b"".join(chunks)[:88200]
        left = [int.from_bytes(samples[i:i + 2], "little", signed=True)
                for i in range(0, len(samples), 4)]
        right = [int.from_bytes(samples[i + 2:i + 4], "little", signed=True)
                 for i in range(0, len(samples), 4)]
        self.assertEqual(left, right)
        rising = sum(1 for a, b in zip(left, left[1:]) if a < 0 <= b)
        self.assertIn(rising, range(439, 442), "a 440 Hz tone")
        self.assertIn(max(left), range(9000, 10500))

    def test_wav_files_are_looped_in_their_own_format(self):
        folder = tempfile.mkdtemp(prefix="camserver-wav-")
        self.addCleanup(shutil.rmtree, folder)
        le = lambda value, size: value.to_bytes(size, "little")
        # 8-bit mono at 8,000 Hz with an odd data length and a chunk before the data; 16-bit
        # stereo at 11,025 Hz in the extensible format.
        mono = le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2)
        stereo = le(2, 2) + le(11025, 4) + le(44100, 4) + le(4, 2) + le(16, 2)
        cases = [
            (mono, b"fmt " + le(16, 4) + mono + b"LIST" + le(3, 4) + b"abc\0", 5001),
            (le(1, 2) + stereo, b"fmt " + le(40, 4) + le(0xFFFE, 2) + stereo + le(22, 2)
             + le(16, 2) + le(3, 4) + le(1, 2) + bytes(14), 4000),
        ]
        for header_format, chunks, length in cases:
            with self.subTest(format=header_format):
                samples = bytes((i * 37) % 256 for i in range(length))
                body = b"WAVE" + chunks + b"data" + le(length, 4) + samples + b"\0"
                path = os.path.join(folder, "sound.wav")
                with open(path, "wb") as wav:
                    wav.write(b"RIFF" + le(len(body), 4) + body)
                with Server("--no-video", "--no-http", "--wav", path) as server:
                    reader = StreamReader(server.connect_audio())
                    header = reader.read(36)
                    data = b"".join(self.read_chunks(reader, 12000))
                self.assertEqual(header, b"RIFF\0\0\0\0WAVEfmt \x10\0\0\0" + header_format)
                self.assertEqual(data[:12000], (samples * 3)[:12000])


class Ending(unittest.TestCase):
    def test_the_source_ending_closes_every_connection_and_the_server(self):
        with Server("--pattern", "64x32", "--fps", "20", "--count", "20") as server:
            readers = [VideoReader(server.connect_video()), VideoReader(server.connect_http()),
                       StreamReader(server.connect_audio())]
            readers[1].read_http_response()
            for reader in readers[:2]:
                frames = 0
                while not reader.at_end():
                    reader.read_frame()
                    frames += 1
                self.assertGreater(frames, 5)
            readers[2].read_to_end()
            code, out, _ = server.finish(interrupt=False)
        self.assertEqual((code, out), (0, "camserver: sent 20 frames; stopping\n"))

    def test_duration_ends_the_audio_stream_too(self):
        with Server("--no-video", "--no-http", "--duration", "0.5") as server:
            reader = StreamReader(server.connect_audio())
            started = time.monotonic()
            reader.read_to_end()
            self.assertLess(time.monotonic() - started, 1.5)
            code, out, _ = server.finish(interrupt=False)
        self.assertEqual((code, out), (0, "camserver: ran for the --duration; stopping\n"))

    def test_ctrl_c_ends_cleanly_and_removes_the_pipes(self):
        with Server("--pattern", "64x32") as server:
            paths = [server.video_path(), server.audio_path()]
            self.assertTrue(all(os.path.exists(path) for path in paths))
            reader = VideoReader(server.connect_video())
            reader.read_frame()
            code, out, err = server.finish()
            self.assertEqual((code, out, err), (0, "camserver: interrupted; stopping\n", ""))
            self.assertFalse(any(os.path.exists(path) for path in paths))
            reader.read_to_end()
            with self.assertRaises(OSError):
                socket.create_connection(server.http_address(), timeout=1)

    def test_setup_failures_and_bad_command_lines(self):
        with Server("--pattern", "64x32", "--no-audio") as server:
            host, port = server.http_address()
            busy = subprocess.run([os.environ["CAMSERVER"], "--no-video", "--no-audio",
                                   "--http-port", str(port)], capture_output=True, text=True,
                                  timeout=10)
            self.assertEqual(busy.returncode, 1)
            self.assertIn("cannot listen on 127.0.0.1:%d" % port, busy.stderr)
        cases = [(["--fps", "0"], 2, "camserver: --fps wants a number from 1 to 1000, not '0'\n"),
                 (["--frames", "/nonexistent.jpg"], 1, "camserver: cannot read /nonexistent.jpg"),
                 (["--spawn", "/nonexistent-command"], 1, "camserver: cannot start")]
        for arguments, code, message in cases:
            with self.subTest(arguments=arguments):
                runtime = tempfile.mkdtemp(prefix="camserver-test-")
                self.addCleanup(shutil.rmtree, runtime)
                result = subprocess.run([os.environ["CAMSERVER"], "--no-http", *arguments],
                                        capture_output=True, text=True, timeout=10,
                                        env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
                self.assertEqual(result.returncode, code)
                self.assertTrue(result.stderr.startswith(message), result.stderr)
                self.assertEqual(result.stdout, "")


    def test_a_refused_runtime_folder_is_named_with_the_reason(self):
        base = tempfile.mkdtemp(prefix="camserver-test-")
        self.addCleanup(shutil.rmtree, base)
        open_to_all = os.path.join(base, "open")
        os.mkdir(open_to_all)
        os.chmod(open_to_all, 0o777)
        a_file = os.path.join(base, "file")
        open(a_file, "w").close()
        missing = os.path.join(base, "missing")
        cases = [(open_to_all, "others can write to it [error 5]"),
                 (a_file, "it is not a folder [error 5]"),
                 (missing, "it does not exist [error 3]")]
        if os.geteuid() == 0:
            theirs = os.path.join(base, "theirs")
            os.mkdir(theirs, 0o700)
            nobody = pwd.getpwnam("nobody")
            os.chown(theirs, nobody.pw_uid, nobody.pw_gid)
            cases.append((theirs, "it is not yours [error 5]"))
        for folder, reason in cases:
            with self.subTest(reason):
                self.assertEqual(camserver_set_up(folder),
                                 (1, "", "camserver: the runtime folder %s is refused: %s\n" %
                                  (folder, reason)))

    def test_a_link_in_place_of_the_fallback_folder_is_refused_as_a_link(self):
        # Without XDG_RUNTIME_DIR the folder is /tmp/os2-UID: made a link for nobody, whose
        # folder no other test uses, one test run at a time.
        nobody = other_user(self)
        fallback = "/tmp/os2-%d" % nobody.pw_uid
        with open("/tmp/camserver-test-fallback.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if os.path.lexists(fallback):
                self.skipTest(fallback + " exists already")
            target = folder_of(nobody)
            self.addCleanup(shutil.rmtree, target)
            os.symlink(target, fallback)
            try:
                environment = {key: value for key, value in os.environ.items()
                               if key != "XDG_RUNTIME_DIR"}
                result = subprocess.run([os.environ["CAMSERVER"], "--no-http", "--no-audio"],
                                        capture_output=True, text=True, timeout=10,
                                        env=environment, **as_user(nobody))
            finally:
                os.remove(fallback)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, "", "camserver: the runtime folder %s is refused: it is a link "
                          "[error 5]\n" % fallback))


class Faults(unittest.TestCase):
    """Every fault option, on the bytes of the first three frames of a connection."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="camserver-faults-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.frame = make_jpeg(self.folder, "f.jpg", 48, 24, 1)

    def stream(self, *faults, transport="pipe", limit=None):
        """The first bytes (or all, up to the end of the stream) of one connection."""
        frame = self.frame
        limit = limit or 3 * (len(part_header(len(frame))) + len(frame)) + 8
        with Server("--frames", os.path.join(self.folder, "f.jpg"), "--fps", "100",
                    "--no-audio", *faults) as server:
            if transport == "pipe":
                reader = StreamReader(server.connect_video())
            else:
                reader = VideoReader(server.connect_http())
                self.assertTrue(reader.read_http_response().startswith(b"HTTP/1.0 200 OK"))
            data = reader.read(limit)
            ended = reader.at_end()
        return data, ended

    def test_faults_on_every_second_frame(self):
        frame = self.frame
        whole = part_header(len(frame)) + frame
        cases = [
            (["--zero-length"], whole + part_header(0) + whole),
            (["--oversize"], whole + part_header(3000000) + frame + whole),
            (["--junk"], whole + b"JUNKJUNK" + whole + whole),
        ]
        for faults, expected in cases:
            with self.subTest(faults=faults):
                data, _ = self.stream(*faults, limit=len(expected))
                self.assertEqual(data, expected)

    def test_connections_that_end_early(self):
        frame = self.frame
        whole = part_header(len(frame)) + frame
        cases = [
            (["--close-after", "3"], "pipe", whole * 3),
            (["--cut"], "pipe", whole + part_header(len(frame)) + frame[:len(frame) // 2]),
            (["--cut", "--trickle"], "http",
             whole + part_header(len(frame)) + frame[:len(frame) // 2]),
        ]
        for faults, transport, expected in cases:
            with self.subTest(faults=faults):
                data, ended = self.stream(*faults, transport=transport, limit=len(expected))
                self.assertEqual(data, expected)
                self.assertTrue(ended, "the connection is closed")

    def test_corrupt_damages_the_scan_of_every_second_frame_only(self):
        frame = self.frame
        whole = part_header(len(frame)) + frame
        data, _ = self.stream("--corrupt", limit=3 * len(whole))
        self.assertEqual(data[:len(whole)], whole)
        self.assertEqual(data[2 * len(whole):], whole)
        damaged = data[len(whole) + len(part_header(len(frame))):2 * len(whole)]
        self.assertEqual(len(damaged), len(frame))
        scan = frame.index(b"\xff\xda") + 2
        scan += int.from_bytes(frame[scan:scan + 2], "big")
        self.assertEqual(damaged[:scan], frame[:scan])
        self.assertNotEqual(damaged, frame)
        self.assertEqual(damaged[-2:], b"\xff\xd9")
        self.assertEqual(damaged.count(b"\xff"), frame.count(b"\xff"))
        self.assertEqual(djpeg_size(damaged), (48, 24))


def status_lines(reply):
    return re.findall(rb"^HTTP/1\.[01] (\d+)", reply, re.M)


class CameraStyles(unittest.TestCase):
    """The answers of network cameras, read by curl (a client we did not write) and on the
    wire."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="camserver-styles-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.frame = make_jpeg(self.folder, "f.jpg", 48, 24, 1)

    def server(self, *options):
        return Server("--frames", os.path.join(self.folder, "f.jpg"), "--fps", "50",
                      "--no-audio", "--no-video", *options)

    def curl(self, server, path, *options):
        """curl's response headers (of every answer it got) and the body, for 0.6 s."""
        host, port = server.http_address()
        return subprocess.run(["curl", "-s", "-D", "-", "--max-time", "0.6", *options,
                               "http://%s:%d%s" % (host, port, path)],
                              stdout=subprocess.PIPE, timeout=10).stdout

    def test_part_headers_boundaries_and_chunked_answers(self):
        frame, n = self.frame, len(self.frame)
        stamp = rb"X-Timestamp: \d{10}\.\d{3}\r\n"
        cases = [
            ([], b"HTTP/1.0", b"kelvanoframe", re.escape(part_header(n) + frame)),
            (["--boundary", "ffmpeg", "--parts", "short"], b"HTTP/1.0", b"ffmpeg",
             re.escape(b"--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: %d\r\n\r\n" % n
                       + frame + b"\r\n")),
            (["--boundary", "myboundary", "--parts", "stamped", "--chunked", "4096"], b"HTTP/1.1",
             b"myboundary",
             re.escape(b"--myboundary\r\ncontent-type: image/jpeg\r\nCONTENT-LENGTH: %d\r\n" % n)
             + stamp + re.escape(b"\r\n" + frame + b"\r\n")),
            (["--parts", "unsized"], b"HTTP/1.0", b"kelvanoframe",
             re.escape(b"--kelvanoframe\r\nContent-Type: image/jpeg\r\n") + stamp
             + re.escape(b"\r\n" + frame + b"\r\n")),
            (["--boundary", "BoundaryString", "--chunked", "1,7,300"], b"HTTP/1.1",
             b"BoundaryString",
             re.escape(b"\r\n--BoundaryString\r\nContent-Type: image/jpeg\r\n"
                       b"Content-Length:   %d\r\n\r\n" % n + frame)),
        ]
        for options, version, boundary, part in cases:
            with self.subTest(options=options):
                with self.server(*options) as server:
                    head, body = self.curl(server, "/").split(END, 1)
                self.assertTrue(head.startswith(version + b" 200 OK\r\n"), head)
                self.assertIn(b"multipart/x-mixed-replace; boundary=" + boundary + b"\r\n",
                              head + b"\r\n")
                self.assertEqual(b"Transfer-Encoding: chunked" in head, version == b"HTTP/1.1")
                self.assertRegex(body, b"\\A(?:" + part + b"){3}")

    def test_chunks_take_their_sizes_in_turn_wherever_the_borders_fall(self):
        with self.server("--chunked", "1,7,300") as server:
            reader = VideoReader(server.connect_http())
            self.assertIn(b"\r\nTransfer-Encoding: chunked\r\n", reader.read_http_response())
            sizes, body = [], b""
            while len(body) < 3 * (len(part_header(len(self.frame))) + len(self.frame)):
                line = b""
                while not line.endswith(b"\r\n"):
                    line += reader.read(1)
                sizes.append(int(line, 16))
                body += reader.read(sizes[-1])
                self.assertEqual(reader.read(2), b"\r\n")
        self.assertEqual(sizes, [(1, 7, 300)[i % 3] for i in range(len(sizes))])
        whole = part_header(len(self.frame)) + self.frame
        self.assertEqual(body[:3 * len(whole)], whole * 3)

    def test_credentials_paths_and_redirects(self):
        for scheme, curl_scheme, refused in [("basic", "--basic", [b"401"]),
                                            ("digest", "--digest", [b"401", b"401"])]:
            with self.server("--auth", scheme, "--user", "ann", "--password", "se cret",
                             "--path", "/video.cgi", "--redirect", "/old") as server:
                right = [curl_scheme, "-u", "ann:se cret"]
                asked_first = [b"401"] if scheme == "digest" else []
                cases = [
                    ("/video.cgi", right, asked_first + [b"200"]),
                    ("/video.cgi", [curl_scheme, "-u", "ann:wrong"], refused),
                    ("/video.cgi", [curl_scheme, "-u", "bob:se cret"], refused),
                    ("/video.cgi", [], [b"401"]),
                    ("/", right, [b"404"]),
                    ("/video.cgi?x=1", right, [b"404"]),
                    ("/old", ["-L"] + right, [b"302"] + asked_first + [b"200"]),
                ]
                for path, options, statuses in cases:
                    with self.subTest(scheme=scheme, path=path, options=options):
                        reply = self.curl(server, path, *options)
                        self.assertEqual(status_lines(reply), statuses, reply[:300])
                        if statuses[-1] == b"200":
                            self.assertIn(part_header(len(self.frame)) + self.frame, reply)
                challenge = self.curl(server, "/video.cgi")
                self.assertRegex(challenge, {
                    "basic": rb'\r\nWWW-Authenticate: Basic realm="camserver"\r\n',
                    "digest": rb'\r\nWWW-Authenticate: Digest realm="camserver", qop="auth", '
                              rb'algorithm=MD5, nonce="[0-9a-f]{32}"\r\n'}[scheme])
                self.assertIn(b"\r\nLocation: /video.cgi\r\n", self.curl(server, "/old"))

    def test_the_password_is_not_left_in_the_process_list(self):
        for spelling in (["--password", "se cret"], ["--password=se cret"]):
            with self.subTest(spelling=spelling), \
                    self.server("--auth", "basic", "--user", "ann", *spelling) as server:
                with open("/proc/%d/cmdline" % server.process.pid, "rb") as cmdline:
                    arguments = cmdline.read().split(b"\0")
                self.assertNotIn(b"se cret", b" ".join(arguments))
                self.assertIn(b"--user", arguments, "the rest is left as it was")
                reply = self.curl(server, "/", "-u", "ann:se cret")
                self.assertEqual(status_lines(reply), [b"200"], reply[:300])

    def test_a_digest_answer_is_taken_once_and_an_unknown_nonce_is_stale(self):
        with self.server("--auth", "digest", "--user", "ann", "--password", "secret") as server:
            def answer(request):
                reply = StreamReader(server.connect_http(request)).read_through_blank_line()
                nonce = re.search(rb'WWW-Authenticate: Digest .*nonce="([0-9a-f]+)"', reply)
                return reply.split(b"\r\n")[0], reply, nonce and nonce.group(1).decode()

            def authorized(nonce, count):
                md5 = lambda text: hashlib.md5(text.encode()).hexdigest()
                response = md5("%s:%s:%s:c1:auth:%s" % (md5("ann:camserver:secret"), nonce,
                                                        count, md5("GET:/")))
                return ('GET / HTTP/1.1\r\nAuthorization: Digest username="ann", '
                        'realm="camserver", nonce="%s", uri="/", qop=auth, nc=%s, '
                        'cnonce="c1", response="%s"\r\n\r\n' % (nonce, count, response)
                        ).encode()

            _, _, nonce = answer(b"GET / HTTP/1.1\r\n\r\n")
            first = authorized(nonce, "00000001")
            cases = [(first, b"HTTP/1.0 200 OK", False),
                     (first, b"HTTP/1.0 401 Unauthorized", False),
                     (authorized(nonce, "00000002"), b"HTTP/1.0 200 OK", False),
                     (authorized("0" * 32, "00000001"), b"HTTP/1.0 401 Unauthorized", True)]
            for request, status, stale in cases:
                with self.subTest(request=request):
                    got, reply, fresh = answer(request)
                    self.assertEqual(got, status, reply)
                    self.assertEqual(b", stale=true\r\n" in reply, stale, reply)
                    if fresh:
                        self.assertNotEqual(fresh, nonce, "each challenge a nonce of its own")

    def test_a_stall_after_the_first_frame_then_the_newest_frames(self):
        with self.server("--stall", "0.5") as server:
            reader = VideoReader(server.connect_http())
            reader.read_http_response()
            reader.read_frame()
            started = time.monotonic()
            reader.read_frame()
            stalled = time.monotonic() - started
            read_frames(reader, 4)
            after = time.monotonic() - started - stalled
        self.assertGreater(stalled, 0.45)
        self.assertLess(after, 0.4, "50 frames a second again")


class Spawn(unittest.TestCase):
    """--spawn, with a command of the test's own that reads its standard input."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="camserver-spawn-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.result_path = os.path.join(self.folder, "result.json")
        child = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spawned_child.py")
        self.command = "/usr/bin/python3 %s %s" % (child, self.result_path)

    def result(self):
        with open(self.result_path) as file:
            return json.load(file)

    def post_stop_signal(self, server):
        return subprocess.run([os.environ["POST_STOP_SIGNAL"]], capture_output=True, text=True,
                              env=server.environment, timeout=10).stdout.strip()

    def test_ends_when_the_command_posts_the_stop_signal(self):
        with Server("--pattern", "32x16", "--fps", "100", "--no-http", "--spawn",
                    self.command + " post") as server:
            code, out, err = server.finish(interrupt=False)
            self.assertEqual((code, out, err),
                             (0, "camserver: the stop signal was posted; stopping\n", ""))
            self.assertTrue(wait_until(lambda: "end_of_stream" in self.result()))
        self.assertEqual(self.result(), {"argv": [], "starts_with_part_header": True,
                                         "frames": 3, "post": "posted",
                                         "end_of_stream": True})

    def test_ends_when_the_command_ends_and_no_shell_reads_the_text(self):
        words = ["$(touch", os.path.join(self.folder, "X)"), ";", "'a", "b'", "\\x"]
        with Server("--pattern", "32x16", "--fps", "100", "--no-http", "--no-audio", "--spawn",
                    " \t".join([self.command, "exit", *words]) + " ") as server:
            code, out, err = server.finish(interrupt=False)
        self.assertEqual((code, out, err),
                         (0, "camserver: the command ended (exit code 3); stopping\n", ""))
        self.assertEqual(self.result(), {"argv": words, "starts_with_part_header": True,
                                         "frames": 3})
        self.assertFalse(os.path.exists(os.path.join(self.folder, "X)")))

    def test_ctrl_c_ends_the_stream_and_removes_the_stop_signal(self):
        with Server("--pattern", "32x16", "--fps", "100", "--no-http", "--spawn",
                    self.command + " read") as server:
            self.assertTrue(wait_until(lambda: os.path.exists(self.result_path)))
            code, out, _ = server.finish()
            self.assertEqual((code, out), (0, "camserver: interrupted; stopping\n"))
            self.assertTrue(wait_until(lambda: "end_of_stream" in self.result()))
            self.assertEqual(self.post_stop_signal(server), "[187]")
            self.assertFalse(os.path.exists(server.video_path()))


    def test_every_frame_gives_the_commands_standard_input_room_for_the_frames_owed(self):
        sizes = []
        for every_frame in ([], ["--every-frame"]):
            with Server("--pattern", "32x16", "--fps", "100", "--no-http", "--no-audio",
                        *every_frame, "--spawn", self.command + " size"):
                self.assertTrue(wait_until(lambda: os.path.exists(self.result_path)))
                sizes.append(self.result()["pipe_size"])
            os.remove(self.result_path)
        # 4 MB where the system allows a pipe that much, else the 1 MB a user's pipe may have.
        self.assertGreaterEqual(sizes[1], 1 << 20)
        self.assertGreater(sizes[1], sizes[0])

    def test_another_users_stop_signal_neither_blocks_ours_nor_reaches_it(self):
        nobody = other_user(self)
        theirs = folder_of(nobody)
        self.addCleanup(shutil.rmtree, theirs, True)
        # The other user's camserver holds the stop signal first, in the other user's folder.
        child = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spawned_child.py")
        squatter = Server("--pattern", "32x16", "--no-http", "--no-audio", "--spawn",
                          "/usr/bin/python3 %s %s read" % (child, os.path.join(theirs, "r.json")),
                          runtime=theirs, user=nobody)
        runtime = tempfile.mkdtemp(prefix="camserver-test-")
        # The system-wide name that a predictable name in /dev/shm would be, taken first.
        squatted = "/dev/shm/sem.os2-%d-%08x.SEM32.Tepora.Ctrl+C" % (os.geteuid(), fnv1a(runtime))
        subprocess.run(["/bin/sh", "-c", "umask 0; : > " + squatted], check=True,
                       **as_user(nobody))
        self.addCleanup(os.remove, squatted)
        with squatter, Server("--pattern", "32x16", "--fps", "100", "--no-http", "--spawn",
                              self.command + " read", runtime=runtime) as server:
            self.assertEqual(camserver_set_up(server.runtime, "--spawn", "/bin/true",
                                              user=nobody),
                             (1, "", "camserver: the runtime folder %s is refused: it is not "
                              "yours [error 5]\n" % server.runtime))
            theirs_posted = subprocess.run([os.environ["POST_STOP_SIGNAL"]], capture_output=True,
                                           text=True, env=server.environment, timeout=10,
                                           **as_user(nobody))
            self.assertEqual(theirs_posted.stdout.strip(), "[5]")
            self.assertEqual(self.post_stop_signal(server), "posted")
            self.assertEqual(server.finish(interrupt=False),
                             (0, "camserver: the stop signal was posted; stopping\n", ""))

    def test_a_file_of_another_user_at_the_stop_signal_is_refused_with_its_path(self):
        nobody = other_user(self)
        runtime = tempfile.mkdtemp(prefix="camserver-spawn-")
        self.addCleanup(shutil.rmtree, runtime)
        os.makedirs(os.path.join(runtime, "SEM32", "Tepora"), 0o700)
        path = os.path.join(runtime, "SEM32", "Tepora", "Ctrl+C")
        open(path, "w").close()
        os.chown(path, nobody.pw_uid, nobody.pw_gid)
        self.assertEqual(camserver_set_up(runtime, "--spawn", self.command + " read"),
                         (1, "", "camserver: cannot create the stop signal %s [error 5]\n" %
                          path))
        self.assertFalse(os.path.exists(self.result_path), "the command was not started")

if __name__ == "__main__":
    unittest.main()
