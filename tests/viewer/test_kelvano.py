"""kelvano end to end: the real viewer under Xvfb, fed by the real camserver, looked at with
xdotool, xwininfo and ImageMagick's import, compared with `keljpeg decode` of the frames sent,
and closed as its close button closes it (WM_DELETE_WINDOW).

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_kelvano.py GROUP
(-noreset: the X server would otherwise reset, refusing connections for a moment, whenever
its last client goes, as happens between the steps of a test)
"""
import faulthandler
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from Xlib import X, Xatom, display, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "os2"))
from gtk_programs import gtk_environment, own_lines  # noqa: E402
from message_boxes import Atspi, accessible_nodes, alerts_of, icon_of  # noqa: E402

KELVANO = os.environ["KELVANO"]
CAMSERVER = os.environ["CAMSERVER"]
KELJPEG = os.environ["KELJPEG"]
NO_INET_SOCKETS = os.environ.get("NO_INET_SOCKETS", "")
PHOTOS = "/usr/share/backgrounds/mate/nature"
# A window takes no longer than this to appear, change or go (sanitizer builds are slow).
PATIENCE = 20


def wait_for(probe, what, timeout=PATIENCE, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def free_port():
    """A TCP port on the loopback interface that nobody listens on just now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def output(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def part(jpeg):
    """A frame as the camera server sends it: the part header with the length at byte 62."""
    header = b"\r\n--kelvanoframe\r\nContent-Type: image/jpeg\r\nContent-Length:   "
    return header + b"%d\r\n\r\n" % len(jpeg) + jpeg


class Picture:
    """RGB pixels, top row first."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def row(self, y):
        return self.rgb[y * self.width * 3:(y + 1) * self.width * 3]

    def bottom(self, height):
        return Picture(self.width, height, self.rgb[(self.height - height) * self.width * 3:])

    def __eq__(self, other):
        return (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def __repr__(self):
        return "<picture %dx%d>" % (self.width, self.height)


def read_bitmap(path):
    """The bitmap file of keljpeg and of a Snapshot: 26-byte header, bottom row first, BGR, each
    row filled to a multiple of 4 bytes."""
    data = open(path, "rb").read()
    width = int.from_bytes(data[18:20], "little")
    height = int.from_bytes(data[20:22], "little")
    stride = (3 * width + 3) // 4 * 4
    rows = [data[26 + y * stride:26 + y * stride + width * 3] for y in reversed(range(height))]
    rgb = bytearray(b"".join(rows))
    rgb[0::3], rgb[2::3] = rgb[2::3], rgb[0::3]
    return Picture(width, height, bytes(rgb))


def read_ppm(data):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    return Picture(int(fields[1]), int(fields[2]), fields[4])


def screenshot(window):
    return read_ppm(output("import", "-window", str(window), "-depth", "8", "ppm:-"))


def stretch_candidates(target, targets, sources):
    """The source pels that nearest-pel sampling may give target pel `target`."""
    centre = (target + 0.5) * sources / targets
    return sorted({min(max(int(centre + shift), 0), sources - 1) for shift in (-0.01, 0.01)})


def shows_stretched(shot, picture):
    """Every pel of `shot` is a pel of `picture` that nearest-pel sampling can put there."""
    columns = [stretch_candidates(x, shot.width, picture.width) for x in range(shot.width)]
    for y in range(shot.height):
        target = shot.row(y)
        rows = [picture.row(s) for s in stretch_candidates(y, shot.height, picture.height)]
        for x, sources in enumerate(columns):
            pel = target[3 * x:3 * x + 3]
            if not any(row[3 * s:3 * s + 3] == pel for row in rows for s in sources):
                return False
    return True


def window_geometry(window):
    """x and y of the upper left corner, width and height."""
    values = {}
    for line in output("xwininfo", "-id", str(window)).decode().splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def screen_size():
    width, height = output("xdotool", "getdisplaygeometry").split()
    return int(width), int(height)


def find_windows(title, visible=True):
    command = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
        ["--name", "^" + title.replace("/", "\\/") + "$"]
    found = subprocess.run(command, capture_output=True)
    return [int(line) for line in found.stdout.split()]


def close_window(window):
    """What the close button does: WM_DELETE_WINDOW to the window."""
    connection = display.Display()
    target = connection.create_resource_object("window", window)
    protocols = connection.intern_atom("WM_PROTOCOLS")
    delete = connection.intern_atom("WM_DELETE_WINDOW")
    message = protocol.event.ClientMessage(window=target, client_type=protocols,
                                           data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    target.send_event(message, event_mask=X.NoEventMask)
    connection.sync()  # the server has taken the event before the connection goes
    connection.close()


class ViewerTest(unittest.TestCase):
    """Each test has a folder of its own: the runtime folder of the pipes and the current
    directory of the viewer, where its snapshot files land. A class whose tests read the
    accessibility tree says so (and runs in a session bus of its own)."""
    reads_accessibility_tree = False

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kelvano-test-")
        self.environment = gtk_environment(dict(os.environ, XDG_RUNTIME_DIR=self.folder),
                                           self.reads_accessibility_tree)
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)

    def frame(self, name, photo, width, height, sampling="2x1,1x1,1x1"):
        """A photograph cut down to width x height, baseline 4:2:2 as a webcam sends it (or
        with the sampling factors given)."""
        path = os.path.join(self.folder, name)
        pixels = output("convert", os.path.join(PHOTOS, photo), "-resize",
                        "%dx%d!" % (width, height), "ppm:-")
        with open(path, "wb") as jpeg:
            jpeg.write(subprocess.run(["cjpeg", "-sample", sampling, "-quality", "90"],
                                      input=pixels, check=True, capture_output=True).stdout)
        return path

    def decoded(self, jpeg):
        bitmap = jpeg + ".bmp"
        output(KELJPEG, "decode", jpeg, bitmap)
        return read_bitmap(bitmap)

    def serve_with_ffmpeg(self, jpeg):
        """Starts FFmpeg's HTTP server sending the frame `jpeg` over and over as a multipart
        MJPEG stream, and returns the camera's URL."""
        frames = os.path.join(self.folder, "FRAMES.mjpeg")
        with open(frames, "wb") as stream:
            stream.write(open(jpeg, "rb").read() * 2)
        url = "http://127.0.0.1:%d/cam" % free_port()
        server = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "fatal", "-re",
                                   "-stream_loop", "-1", "-f", "mjpeg", "-i", frames, "-c", "copy",
                                   "-f", "mpjpeg", "-listen", "1", url],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(server)
        return url

    def start_camserver(self, *arguments):
        process = subprocess.Popen([CAMSERVER, "--no-audio", *arguments], env=self.environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        line = process.stdout.readline()
        if not line.startswith("camserver: "):
            process.wait(PATIENCE)
            self.fail("camserver did not start: " + line + process.stderr.read())
        return process, line

    def start_kelvano(self, *arguments, environment=None):
        process = subprocess.Popen([KELVANO, *arguments], cwd=self.folder,
                                   env=environment or self.environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def window(self, title):
        return wait_for(lambda: find_windows(title), "a window named " + title)[0]

    def assert_fits_picture(self, window, width, height):
        """The window is the picture's width and its height plus the menu bar's, centred on
        the screen (halved differences rounding down, y counting from the bottom)."""
        x, top, frame_width, frame_height = window_geometry(window)
        screen_width, screen_height = screen_size()
        menu = frame_height - height
        self.assertEqual(frame_width, width)
        self.assertTrue(10 <= menu <= 80, "menu bar of %d pels" % menu)
        self.assertEqual(x, (screen_width - frame_width) // 2)
        self.assertEqual(top, screen_height - (screen_height - frame_height) // 2 - frame_height)
        return menu

    def wait_for_geometry(self, window, check, what):
        return wait_for(lambda: check(window_geometry(window)) and window_geometry(window), what)

    def told(self, url, title, wait):
        """Standard error of a viewer of `url` that shows no window in `wait` seconds."""
        viewer = self.start_kelvano(url)
        window = wait_for(lambda: find_windows(title, visible=False), "the hidden window")[0]
        time.sleep(wait)
        self.assertEqual(find_windows(title), [], "a window without any frame")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        return own_lines(viewer.stderr.read().decode())

    def serve(self, handler):
        """An HTTP server of the test's own on a free port, for the test's time: its address."""
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return "127.0.0.1:%d/" % server.server_address[1]

    def close_and_expect_end(self, process, window):
        close_window(window)
        code = process.wait(PATIENCE)
        self.assertEqual(code, 0, process.stderr.read().decode())


class PipeWindow(ViewerTest):
    def test_window_shows_the_picture_at_its_size_and_stretched_to_the_users_size(self):
        jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)
        picture = self.decoded(jpeg)
        viewer = self.start_kelvano()
        time.sleep(1)
        self.assertTrue(find_windows("/n video", visible=False), "the hidden frame window")
        self.assertEqual(find_windows("/n video"), [], "a window before the first frame")

        self.start_camserver("--no-http", "--frames", jpeg, "--fps", "10")
        window = self.window("/n video")
        menu = self.assert_fits_picture(window, 320, 240)
        wait_for(lambda: screenshot(window).bottom(240) == picture, "the picture on the screen")

        output("xdotool", "windowsize", str(window), "500", "400")
        self.wait_for_geometry(window, lambda g: g[2:] == (500, 400), "the user's size")
        wait_for(lambda: shows_stretched(screenshot(window).bottom(400 - menu), picture),
                 "the picture stretched over the client area")
        time.sleep(1)  # ten more frames of the same size
        self.assertEqual(window_geometry(window)[2:], (500, 400))
        self.close_and_expect_end(viewer, window)


    def test_a_picture_narrower_than_the_menu_bar_is_the_window_and_the_menu_is_cut(self):
        # 17 x 9: rows of 51 bytes, and not a whole MCU either way.
        jpeg = self.frame("small.jpg", "Aqua.jpg", 17, 9)
        picture = self.decoded(jpeg)
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--frames", jpeg, "--fps", "10")
        window = self.window("/n video")
        self.assert_fits_picture(window, 17, 9)
        wait_for(lambda: screenshot(window).bottom(9) == picture, "the picture on the screen")
        output("xdotool", "windowfocus", "--sync", str(window))
        output("xdotool", "key", "alt+t")
        raw = os.path.join(self.folder, "kelvano.raw")
        wait_for(lambda: os.path.exists(raw) and open(raw, "rb").read() == open(jpeg, "rb").read(),
                 "the menu's Testshot, its item out of sight")
        self.close_and_expect_end(viewer, window)

    def test_the_pictures_are_the_only_memory_the_viewer_shares_with_the_x_server(self):
        # The two pictures, each with room for the screen's words of the largest picture (its
        # pages mapped only as far as pictures touch them): decoded into and painted from as
        # they are. Another segment would be a copy: cairo's of the picture for the first paint,
        # made through GTK and kept, 33 MB at 3840 x 2160. A display without shared memory gets
        # none.
        jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)
        picture = self.decoded(jpeg)
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--frames", jpeg, "--fps", "10")
        window = self.window("/n video")
        wait_for(lambda: screenshot(window).bottom(240) == picture, "the picture on the screen")
        with open("/proc/%d/maps" % viewer.pid) as maps:
            shared = [line.split()[0] for line in maps if "/SYSV" in line]
        sizes = [int(end, 16) - int(start, 16) for start, end in
                 (mapping.split("-") for mapping in shared)]
        connection = display.Display()
        sharing = connection.query_extension("MIT-SHM") is not None
        connection.close()
        self.assertEqual(sizes, [4096 * 2160 * 4] * 2 if sharing else [])
        self.close_and_expect_end(viewer, window)


class Reconnect(ViewerTest):
    def test_viewer_connects_again_when_the_camera_server_comes_back(self):
        first = self.frame("first.jpg", "Garden.jpg", 320, 240)
        second = self.frame("second.jpg", "Storm.jpg", 320, 240)
        viewer = self.start_kelvano()
        server, _ = self.start_camserver("--no-http", "--frames", first, "--fps", "10")
        window = self.window("/n video")
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(first), "the first picture")
        server.send_signal(signal.SIGINT)
        self.assertEqual(server.wait(PATIENCE), 0)
        time.sleep(0.5)
        self.start_camserver("--no-http", "--frames", second, "--fps", "10")
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(second),
                 "the second server's picture")
        self.close_and_expect_end(viewer, window)


class SizeSwitch(ViewerTest):
    def test_window_follows_the_picture_size_and_keeps_the_users_size_between(self):
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--pattern", "320x240", "--alt-size", "160x120",
                             "--size-switch", "60", "--fps", "20")
        window = self.window("/n video")
        self.assert_fits_picture(window, 320, 240)
        output("xdotool", "windowsize", str(window), "420", "330")
        self.wait_for_geometry(window, lambda g: g[2:] == (420, 330), "the user's size")
        time.sleep(0.5)
        self.assertEqual(window_geometry(window)[2:], (420, 330), "size kept while it stays")
        self.wait_for_geometry(window, lambda g: g[2] == 160, "the second size")
        self.assert_fits_picture(window, 160, 120)
        self.wait_for_geometry(window, lambda g: g[2] == 320, "the first size again")
        self.assert_fits_picture(window, 320, 240)
        self.close_and_expect_end(viewer, window)


class HttpCamera(ViewerTest):
    def test_camera_that_closes_after_every_frame_keeps_the_pictures_coming(self):
        _, line = self.start_camserver("--no-video", "--http-port", "0", "--close-after", "1",
                                       "--pattern", "320x240", "--fps", "25")
        port = line.split("HTTP ")[1].split(";")[0].strip().rsplit(":", 1)[1]
        viewer = self.start_kelvano("/h/a127.0.0.1/p" + port)
        window = self.window("/h video")
        self.assert_fits_picture(window, 320, 240)
        first = screenshot(window)
        wait_for(lambda: screenshot(window) != first, "a later frame")
        self.close_and_expect_end(viewer, window)


class FfmpegCamera(ViewerTest):
    def test_window_shows_the_multipart_stream_of_ffmpegs_http_server(self):
        jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)
        url = self.serve_with_ffmpeg(jpeg)
        viewer = self.start_kelvano(url)
        window = self.window("/h video " + url[len("http://"):])
        self.assert_fits_picture(window, 320, 240)
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(jpeg),
                 "ffmpeg's frame on the screen")
        self.close_and_expect_end(viewer, window)


class CameraUrl(ViewerTest):
    """What a user is told of a camera URL that gives no pictures: each state once, on
    standard error, without the credentials."""

    def test_a_refused_connection_is_told_once_without_the_password(self):
        port = free_port()
        lines = self.told("http://me:s%%65cret@127.0.0.1:%d/cam?pwd=hidden" % port,
                          "/h video 127.0.0.1:%d/cam" % port, 1.5).splitlines()
        prefix = "kelvano: http://127.0.0.1:%d/cam: Failed to connect to 127.0.0.1 port %d" % (
            port, port)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(prefix), lines)
        self.assertNotIn("secret", lines[0])

    def test_a_name_that_does_not_resolve_is_told_once(self):
        self.assertEqual(self.told("https://camera.invalid/video.cgi",
                                   "/h video camera.invalid/video.cgi", 1.5),
                         "kelvano: https://camera.invalid/video.cgi: Could not resolve host: "
                         "camera.invalid\n")

    def test_a_web_page_or_one_picture_is_told_once_and_not_asked_for_50_times_a_second(self):
        cases = [("text/html; charset=utf-8", b"<html><body>Camera settings</body></html>\n",
                  "text/html"),
                 ("image/jpeg", open(self.frame("snapshot.jpg", "Aqua.jpg", 64, 48), "rb").read(),
                  "image/jpeg")]
        for content_type, body, told in cases:
            requests = []

            class Answer(http.server.BaseHTTPRequestHandler):
                def do_GET(self):
                    requests.append(time.monotonic())
                    self.send_response(200)
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)

                def log_message(self, *arguments):
                    pass

            with self.subTest(told=told):
                address = self.serve(Answer)
                self.assertEqual(self.told("http://" + address, "/h video " + address, 1.5),
                                 "kelvano: http://%s: the answer is %s, not a stream of pictures\n"
                                 % (address, told))
                self.assertLess(len(requests), 10)

    def test_a_url_that_is_not_understood_is_told_and_selects_nothing(self):
        self.assertEqual(self.told("http://me:secret@camera:99999/h", "/n video", 0.5),
                         "kelvano: not a camera URL: http://camera:99999/h\n")

    def test_control_characters_of_the_camera_reach_the_terminal_as_question_marks(self):
        cases = [(500, "\x1b[31mRed\x1b]0;title\x07", "image/jpeg", "500 ?[31mRed?]0;title?"),
                 (200, "OK", "text/\x1b[2J", "the answer is text/?[2J, not a stream of pictures")]
        for status, reason, media_type, told in cases:
            class Camera(http.server.BaseHTTPRequestHandler):
                def do_GET(self):
                    self.send_response(status, reason)
                    self.send_header("Content-Type", media_type)
                    self.send_header("Content-Length", "0")
                    self.end_headers()

                def log_message(self, *arguments):
                    pass

            with self.subTest(told=told):
                address = self.serve(Camera)
                self.assertEqual(self.told("http://" + address, "/h video " + address, 0.5),
                                 "kelvano: http://%s: %s\n" % (address, told))

    def test_a_password_with_a_slash_or_hash_unescaped_is_not_told(self):
        for url in ("http://me:se/cret@camera/h", "http://me:se#cret@camera/h"):
            with self.subTest(url=url):
                self.assertEqual(self.told(url, "/n video", 0.5),
                                 "kelvano: not a camera URL: http://camera/h\n")

    def test_a_2xx_header_that_libcurl_refuses_is_told_once_and_not_asked_for_again_at_once(self):
        requests = []

        class Camera(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(time.monotonic())
                self.send_response(200)
                self.send_header("Content-Length", "-1")
                self.end_headers()

            def log_message(self, *arguments):
                pass

        address = self.serve(Camera)
        self.assertEqual(self.told("http://" + address, "/h video " + address, 1.5),
                         "kelvano: http://%s: Invalid Content-Length: value\n" % address)
        self.assertLess(len(requests), 10)


class ErrorPause(ViewerTest):
    """A camera that answers 503 five times, then one frame, then 503, then frames for 11 s,
    then 503 again: the pause before each new connection doubles from 20 ms after an error
    status, a single frame does not bring it back, and frames that flowed for 10 s do. Each
    state is told once: told again within a minute, it is not told."""

    def test_pause_grows_after_error_statuses_and_drops_back_after_10_s_of_frames(self):
        jpeg = open(self.frame("photo.jpg", "Aqua.jpg", 160, 120), "rb").read()
        part = b"--b\r\nContent-Length: %d\r\n\r\n" % len(jpeg) + jpeg + b"\r\n"
        times = []

        class Camera(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                times.append(time.monotonic())
                if len(times) not in (6, 8):
                    self.send_response(503)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "multipart/x-mixed-replace; boundary=b")
                self.end_headers()
                end = time.monotonic() + (11 if len(times) == 8 else 0)
                self.wfile.write(part)
                while time.monotonic() < end:
                    time.sleep(0.1)
                    self.wfile.write(part)

            def log_message(self, *arguments):
                pass

        address = self.serve(Camera)
        viewer = self.start_kelvano("http://" + address)
        window = self.window("/h video " + address)
        wait_for(lambda: len(times) >= 10, "two connections after the frames", timeout=60)
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        self.assertGreater(gaps[4], 0.3, "the fifth pause, 320 ms: %s" % gaps)
        self.assertGreater(sum(gaps[:5]), 0.6, "20 + 40 + 80 + 160 + 320 ms: %s" % gaps)
        self.assertGreater(gaps[6], 0.6, "after a single frame, 640 ms: %s" % gaps)
        self.assertLess(gaps[8], 0.15, "the first pause after 10 s of frames, 20 ms: %s" % gaps)
        self.assertEqual(own_lines(viewer.stderr.read().decode()),
                         "kelvano: http://%s: 503 Service Unavailable\n"
                         "kelvano: http://%s: receiving frames\n" % (address, address))

    def test_refused_credentials_are_sent_again_ever_more_rarely_up_to_once_a_minute(self):
        # Doubling from 20 ms to 60 s makes 11 tries in 30 s; up to 2 s it would make 21.
        tries = []

        class Camera(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.headers.get("Authorization"):
                    tries.append(time.monotonic())
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="camera"')
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *arguments):
                pass

        address = self.serve(Camera)
        viewer = self.start_kelvano("http://ann:wrong@" + address)
        window = wait_for(lambda: find_windows("/h video " + address, visible=False),
                          "the hidden window")[0]
        wait_for(lambda: tries, "the first try with the credentials")
        time.sleep(max(0, tries[0] + 30 - time.monotonic()))
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        within = [at for at in tries if at - tries[0] < 30]
        self.assertLessEqual(len(within), 12, "tries in 30 s")
        self.assertGreaterEqual(len(within), 8, "tries in 30 s")
        self.assertEqual(own_lines(viewer.stderr.read().decode()),
                         "kelvano: http://%s: 401 Unauthorized\n" % address)

    def test_the_designed_camera_is_tried_every_20_ms_whatever_it_answers(self):
        times = []

        class Camera(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                times.append(time.monotonic())
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *arguments):
                pass

        port = self.serve(Camera).split(":")[1].rstrip("/")
        viewer = self.start_kelvano("/h/a127.0.0.1/p" + port)
        window = wait_for(lambda: find_windows("/h video", visible=False), "the hidden window")[0]
        wait_for(lambda: len(times) >= 9, "nine connections")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        # Doubling pauses would have reached 640 ms by the seventh.
        self.assertLess(max(gaps[:8]), 0.3, gaps)
        self.assertEqual(own_lines(viewer.stderr.read().decode()), "")

class StandardInput(ViewerTest):
    """camserver starts the viewer through a script that keeps the viewer's exit code."""

    def spawn(self, redirection=""):
        script = os.path.join(self.folder, "kelvano-spawned")
        self.exit_code = os.path.join(self.folder, "exit-code")
        with open(script, "w") as text:
            text.write('#!/bin/sh\n"%s" /s %s\necho $? > "%s"\n' %
                       (KELVANO, redirection, self.exit_code))
        os.chmod(script, 0o755)
        server, _ = self.start_camserver("--no-http", "--pattern", "320x240", "--spawn", script)
        return server

    def ended_with(self, server):
        self.assertEqual(server.wait(PATIENCE), 0)
        wait_for(lambda: os.path.exists(self.exit_code) and open(self.exit_code).read(),
                 "the viewer's end")
        self.assertEqual(open(self.exit_code).read().strip(), "0")
        return server.stdout.read()

    def test_stop_signal_is_posted_at_exit_after_data_arrived(self):
        server = self.spawn()
        window = self.window("/s video")
        self.assert_fits_picture(window, 320, 240)
        close_window(window)
        self.assertIn("the stop signal was posted", self.ended_with(server))

    def test_no_stop_signal_when_standard_input_was_empty(self):
        server = self.spawn("< /dev/null")
        window = wait_for(lambda: find_windows("/s video", visible=False), "the hidden window")[0]
        time.sleep(1)
        self.assertEqual(find_windows("/s video"), [], "a window without any frame")
        close_window(window)
        ending = self.ended_with(server)
        self.assertIn("the command ended (exit code 0)", ending)
        self.assertNotIn("the stop signal was posted", ending)


class Menu(ViewerTest):
    def test_testshot_and_snapshot_write_the_frame_and_the_picture_on_show(self):
        jpeg = self.frame("photo.jpg", "LadyBird.jpg", 320, 240)
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--frames", jpeg, "--fps", "10")
        window = self.window("/n video")
        sent = open(jpeg, "rb").read()
        raw = os.path.join(self.folder, "kelvano.raw")
        bitmap = os.path.join(self.folder, "kelvano.bmp")
        reference = jpeg + ".bmp"
        output(KELJPEG, "decode", jpeg, reference)
        expected = open(reference, "rb").read()
        self.assertEqual(len(expected), 26 + 3 * 320 * 240)

        output("xdotool", "windowfocus", "--sync", str(window))
        output("xdotool", "key", "alt+t")
        wait_for(lambda: os.path.exists(raw) and open(raw, "rb").read() == sent,
                 "kelvano.raw with the frame's bytes")
        output("xdotool", "key", "alt+s")
        wait_for(lambda: os.path.exists(bitmap) and open(bitmap, "rb").read() == expected,
                 "kelvano.bmp with the picture on show")
        self.close_and_expect_end(viewer, window)


class Faults(ViewerTest):
    def test_pictures_keep_coming_through_every_fault_of_the_stream(self):
        # An oversize frame is read on through the frames behind it until the buffer is full
        # (2 MB), so that one is sent with large frames at a high rate.
        for fault, size, rate in (("--trickle", (160, 120), 25), ("--zero-length", (160, 120), 25),
                                  ("--oversize", (640, 480), 200), ("--junk", (160, 120), 25),
                                  ("--corrupt", (160, 120), 25), ("--cut", (160, 120), 25)):
            with self.subTest(fault=fault):
                viewer = self.start_kelvano()
                server, _ = self.start_camserver("--no-http", "--pattern", "%dx%d" % size,
                                                 "--fps", str(rate), fault)
                try:
                    window = self.window("/n video")
                    self.assert_fits_picture(window, *size)
                    first = screenshot(window)
                    wait_for(lambda: screenshot(window) != first, "a later frame")
                    self.close_and_expect_end(viewer, window)
                finally:
                    viewer.kill()
                    server.send_signal(signal.SIGINT)
                    server.wait(PATIENCE)


class ScreenFit(ViewerTest):
    """The window of a new picture size is centred on the work area of the pointer's monitor,
    and a picture whose window would not fit it gets the largest window of its aspect that does."""

    def panels(self, left, top, width, height):
        """What a window manager with panels tells its clients, for the test's time: the work
        area that they leave free."""
        connection = display.Display()
        root = connection.screen().root
        check = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        names = {name: connection.intern_atom(name)
                 for name in ("_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WORKAREA")}
        for window in (root, check):
            window.change_property(names["_NET_SUPPORTING_WM_CHECK"], Xatom.WINDOW, 32, [check.id])
        root.change_property(names["_NET_SUPPORTED"], Xatom.ATOM, 32, [names["_NET_WORKAREA"]])
        root.change_property(names["_NET_WORKAREA"], Xatom.CARDINAL, 32,
                             [left, top, width, height])
        connection.sync()

        def remove():
            for name in names.values():
                root.delete_property(name)
            connection.close()
        self.addCleanup(remove)

    def test_the_window_is_centred_on_the_work_area(self):
        self.panels(100, 0, 1180, 984)  # a panel on the left and one at the bottom
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--pattern", "320x240", "--fps", "10")
        window = self.window("/n video")
        x, top, width, height = window_geometry(window)
        self.assertEqual((x, width), (100 + (1180 - 320) // 2, 320))
        self.assertEqual(top, 984 - (984 - height) // 2 - height)
        self.close_and_expect_end(viewer, window)

    def test_a_1080p_picture_gets_the_largest_window_of_its_aspect(self):
        self.assert_shown_to_fit(1920, 1080, by_url=False)

    def test_a_5_megapixel_camera_gets_the_largest_window_of_its_aspect(self):
        self.assert_shown_to_fit(2592, 1944, by_url=True)

    def assert_shown_to_fit(self, width, height, by_url):
        """A picture larger than the screen, on the video pipe or from a camera by its URL, in
        the largest window of its aspect, compressed into it."""
        jpeg = self.frame("large.jpg", "Dune.jpg", width, height)
        picture = self.decoded(jpeg)
        if by_url:
            _, line = self.start_camserver("--no-video", "--http-port", "0", "--frames", jpeg,
                                           "--fps", "2")
            port = line.split("HTTP ")[1].split(";")[0].strip().rsplit(":", 1)[1]
            address = "127.0.0.1:%s/" % port
            viewer = self.start_kelvano("http://" + address)
            window = self.window("/h video " + address)
        else:
            viewer = self.start_kelvano()
            self.start_camserver("--no-http", "--frames", jpeg, "--fps", "5")
            window = self.window("/n video")
        self.assert_fits_with_aspect(window, width, height)
        wait_for(lambda: shows_stretched(
            screenshot(window).bottom(screen_size()[0] * height // width), picture),
            "the picture compressed into the window")
        self.close_and_expect_end(viewer, window)

    def assert_fits_with_aspect(self, window, width, height):
        """A window as wide as the screen, its client area of the picture's aspect (the height
        rounded down) under the menu bar, centred from top to bottom."""
        x, top, frame_width, frame_height = window_geometry(window)
        screen_width, screen_height = screen_size()
        client_height = screen_width * height // width
        self.assertEqual((x, frame_width), (0, screen_width))
        self.assertTrue(10 <= frame_height - client_height <= 80,
                        "menu bar of %d pels" % (frame_height - client_height))
        self.assertEqual(top, screen_height - (screen_height - frame_height) // 2 - frame_height)


class PictureAccessibility(ViewerTest):
    reads_accessibility_tree = True

    def test_the_picture_has_a_name_and_its_size_for_a_screen_reader(self):
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--pattern", "320x240", "--fps", "10")
        window = self.window("/n video")

        def picture_areas():
            desktop = Atspi.get_desktop(0)
            return [node for index in range(desktop.get_child_count())
                    if (application := desktop.get_child_at_index(index)).get_name() == "kelvano"
                    for node in accessible_nodes(application, Atspi.Role.DRAWING_AREA)]
        area = wait_for(picture_areas, "the picture on the accessibility bus")
        self.assertEqual([(node.get_name(), node.get_description()) for node in area],
                         [("Camera picture", "320 x 240 pixels")])
        self.close_and_expect_end(viewer, window)


class SocketError(ViewerTest):
    reads_accessibility_tree = True

    def test_no_socket_shows_the_error_box_and_the_viewer_goes_on(self):
        environment = dict(self.environment, LD_PRELOAD=NO_INET_SOCKETS,
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                           ":verify_asan_link_order=0")
        viewer = self.start_kelvano("/h", environment=environment)
        box = self.window("/h video")
        alerts = wait_for(lambda: alerts_of("kelvano"), "the box on the accessibility bus")
        self.assertEqual(icon_of(alerts[0]), "error")
        frame = find_windows("/h video", visible=False)
        self.assertEqual(len(frame), 2, "the hidden frame window and the box")
        output("xdotool", "windowfocus", "--sync", str(box))
        output("xdotool", "key", "Escape")
        wait_for(lambda: find_windows("/h video") == [], "the box to close")
        self.assertIsNone(viewer.poll())
        hidden = [window for window in frame if window != box][0]
        self.close_and_expect_end(viewer, hidden)


def run_test_group(test_classes):
    """Runs the test class that the first argument names, one of `test_classes` (the calling
    script's globals()), and ends the script with its result."""
    # A hung step shows where it hangs before CTest's timeout ends the run.
    faulthandler.dump_traceback_later(float(os.environ.get("HANG_REPORT_SECONDS", "150")),
                                      exit=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(test_classes[sys.argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    run_test_group(globals())
