"""kelvano against camserver answering as network cameras do: credentials, a redirect, chunked
answers with odd chunk borders, part headers of other cameras, parts without a length and a
camera that stalls; against VLC's MJPEG HTTP output, joined while it runs; and the plain /h
camera against a camera of the test's own that answers as no web server does. The real viewer
under Xvfb, the picture on the screen compared with `keljpeg decode` of the frame sent, and
what standard error tells.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_http_cameras.py GROUP
"""
import os
import socket
import subprocess
import threading
import time

from test_kelvano import (PATIENCE, ViewerTest, close_window, find_windows, free_port,
                          own_lines, part, run_test_group, screen_size, screenshot,
                          shows_stretched, wait_for, window_geometry)


class CameraTest(ViewerTest):
    def start_camera(self, *options):
        """camserver on a free port at 10 frames a second, a photograph unless the options
        choose the test pattern; its port."""
        self.jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)
        source = [] if "--pattern" in options else ["--frames", self.jpeg]
        _, line = self.start_camserver("--no-video", "--http-port", "0", "--fps", "10", *source,
                                       *options)
        return int(line.split("HTTP ")[1].split(";")[0].strip().rsplit(":", 1)[1])

    def stop_camera(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.processes = []

    def assert_shows_the_frame(self, url, title):
        viewer = self.start_kelvano(url)
        window = self.window(title)
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(self.jpeg),
                 "the camera's frame on the screen")
        self.close_and_expect_end(viewer, window)


class Authentication(CameraTest):
    def test_basic_and_digest_with_the_right_and_a_wrong_password(self):
        for scheme in ("basic", "digest"):
            port = self.start_camera("--auth", scheme, "--user", "ann", "--password", "se cret",
                                     "--path", "/video.cgi")
            address = "127.0.0.1:%d/video.cgi" % port
            with self.subTest(scheme=scheme, password="right"):
                self.assert_shows_the_frame("http://ann:se%%20cret@%s" % address,
                                            "/h video " + address)
            for credentials in ("ann:secret@", "bob:se%20cret@", ""):
                with self.subTest(scheme=scheme, credentials=credentials):
                    told = self.told("http://%s%s" % (credentials, address),
                                     "/h video " + address, 1.5)
                    self.assertEqual(told, "kelvano: http://%s: 401 Unauthorized\n" % address)
            self.stop_camera()


class CameraStyles(CameraTest):
    def test_redirect_chunks_boundaries_part_headers_and_parts_without_length(self):
        cases = [
            ("/old", ["--redirect", "/old", "--path", "/video.cgi"]),
            ("/", ["--chunked", "1,7,300", "--boundary", "BoundaryString"]),
            ("/stream", ["--path", "/stream", "--chunked", "3", "--boundary", "ffmpeg", "--parts",
                         "short"]),
            ("/?action=stream", ["--path", "/?action=stream", "--chunked", "61,4093",
                                 "--boundary", "myboundary", "--parts", "stamped"]),
            ("/", ["--parts", "unsized", "--chunked", "2,5,11"]),
            ("/", ["--parts", "unsized", "--boundary", "--myboundary"]),
        ]
        for path, options in cases:
            with self.subTest(options=options):
                address = "127.0.0.1:%d%s" % (self.start_camera(*options), path)
                # The title leaves the query out: it may carry credentials.
                self.assert_shows_the_frame("http://" + address,
                                            "/h video " + address.split("?")[0])
                self.stop_camera()


class StalledCamera(CameraTest):
    def settled(self, window):
        """The picture when two screenshots a moment apart agree."""
        shot = screenshot(window)
        time.sleep(0.3)
        return shot if shot == screenshot(window) else None

    def test_a_camera_that_stalls_for_15_s_is_connected_to_again_by_the_viewer(self):
        address = "127.0.0.1:%d/" % self.start_camera("--pattern", "320x240", "--stall", "15")
        viewer = self.start_kelvano("http://" + address)
        window = self.window("/h video " + address)
        shown = time.monotonic()
        first = wait_for(lambda: self.settled(window), "the first frame painted")
        # The first connection sends nothing more for 15 s: a later frame comes only from a
        # connection the viewer has made again by itself.
        wait_for(lambda: screenshot(window) != first, "a later frame", timeout=14.5)
        self.assertLess(time.monotonic() - shown, 14.5, "before the stall ends")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        self.assertEqual(own_lines(viewer.stderr.read().decode()),
                         "kelvano: http://%s: no data for 10 s\n"
                         "kelvano: http://%s: receiving frames\n" % (address, address))


class PlainCamera(CameraTest):
    """The plain /h camera reads the response header unexamined: a camera that answers with a
    status line no web server sends, a field without a colon and a length that is not the
    stream's still shows its frames."""

    def serve_plain_camera(self, answer, part):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        self.addCleanup(listener.close)
        requests = []

        def serve():
            while True:
                try:
                    connection, _ = listener.accept()
                except OSError:
                    return
                with connection:
                    request = b""
                    while not request.endswith(b"\r\n\r\n"):
                        request += connection.recv(1)
                    requests.append(request)
                    try:
                        connection.sendall(answer)
                        while True:
                            connection.sendall(part)
                            time.sleep(0.1)
                    except OSError:
                        pass

        threading.Thread(target=serve, daemon=True).start()
        return listener.getsockname()[1], requests

    def test_a_camera_answering_icy_200_ok_shows_its_frames(self):
        self.jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)
        data = open(self.jpeg, "rb").read()
        answer = (b"ICY 200 OK\r\nicy-name: a camera that is no web server\r\n"
                  b"this line has no colon\r\nContent-Length: 100\r\n\r\n")
        port, requests = self.serve_plain_camera(answer, part(data))
        self.assert_shows_the_frame("/h/a127.0.0.1/p%d" % port, "/h video")
        self.assertEqual(requests[0], b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)


class VlcCamera(CameraTest):
    """VLC's MJPEG HTTP output (run as nobody, as VLC refuses root), joined 3 s after it
    started: its first part's length belongs to an older frame, and the viewer falls back into
    step on the same connection. VLC encodes each frame itself, so the picture is checked by
    its size and by being a picture."""

    def test_a_running_vlc_stream_is_shown_within_2_s(self):
        os.chmod(self.folder, 0o755)
        clip = os.path.join(self.folder, "clip.avi")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=10", "-t", "5", "-c:v", "mjpeg", "-q:v", "3",
                        clip], check=True)
        os.chmod(clip, 0o644)
        port = free_port()
        vlc = subprocess.Popen(
            # Without a display, so that no session bus is started for it through X.
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "-u",
             "DISPLAY", "HOME=" + self.folder, "cvlc", "-I", "dummy", "--no-audio", "--loop", clip, "--sout",
             "#transcode{vcodec=MJPG,venc=avcodec{strict=-1}}:"
             "standard{access=http,mux=mpjpeg,dst=127.0.0.1:%d/stream.mjpg}" % port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(vlc)
        started = time.monotonic()
        wait_for(lambda: self.listening(port), "VLC's HTTP output")
        time.sleep(max(0, started + 3 - time.monotonic()))
        address = "127.0.0.1:%d/stream.mjpg" % port
        viewer = self.start_kelvano("http://" + address)
        title = "/h video " + address
        hidden = wait_for(lambda: find_windows(title, visible=False), "the hidden window")[0]
        ready = time.monotonic()
        window = self.window(title)
        self.assertLess(time.monotonic() - ready, 2, "the window within 2 s")
        self.assertEqual(window, hidden)
        self.assert_fits_picture(window, 320, 240)
        shot = screenshot(window).bottom(240)
        colours = {shot.rgb[at:at + 3] for at in range(0, len(shot.rgb), 3)}
        self.assertGreater(len(colours), 100, "a picture, not a plain area")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        self.assertEqual(own_lines(viewer.stderr.read().decode()), "")

    @staticmethod
    def listening(port):
        with socket.socket() as probe:
            return probe.connect_ex(("127.0.0.1", port)) == 0


class LargeFrames(CameraTest):
    """A camera URL takes today's sizes: a 2592 x 1944 frame of more JPEG data than the designed
    frame buffer holds (2,073,600 bytes), served by FFmpeg, is shown in the largest window of
    its aspect that fits the screen."""

    def test_a_5_megapixel_frame_of_3_mb_is_shown_fitted_to_the_screen(self):
        jpeg = self.frame("large.jpg", "Dune.jpg", 2592, 1944)
        pixels = subprocess.run(["djpeg", "-ppm", jpeg], check=True, capture_output=True).stdout
        with open(jpeg, "wb") as frame:
            frame.write(subprocess.run(["cjpeg", "-sample", "2x1,1x1,1x1", "-quality", "100"],
                                       input=pixels, check=True, capture_output=True).stdout)
        self.assertGreater(os.path.getsize(jpeg), 2073600)
        url = self.serve_with_ffmpeg(jpeg)
        viewer = self.start_kelvano(url)
        window = self.window("/h video " + url[len("http://"):])
        x, _, width, height = window_geometry(window)
        screen_width, _ = screen_size()
        client_height = screen_width * 1944 // 2592
        self.assertEqual((x, width), (0, screen_width))
        self.assertTrue(10 <= height - client_height <= 80, "menu bar of %d pels" % height)
        picture = self.decoded(jpeg)
        wait_for(lambda: shows_stretched(screenshot(window).bottom(client_height), picture),
                 "the picture compressed into the window")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)


if __name__ == "__main__":
    run_test_group(globals())
