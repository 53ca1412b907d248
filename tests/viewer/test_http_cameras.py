"""kelvano against camserver answering as network cameras do: credentials, a redirect, chunked
answers with odd chunk borders, part headers of other cameras, parts without a length and a
camera that stalls. The real viewer under Xvfb, the real camserver, the picture on the screen
compared with `keljpeg decode` of the frame sent, and what standard error tells.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_http_cameras.py GROUP
"""
import faulthandler
import os
import sys
import time
import unittest

from test_kelvano import (PATIENCE, ViewerTest, close_window, own_lines, screenshot,
                          wait_for)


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


if __name__ == "__main__":
    faulthandler.dump_traceback_later(float(os.environ.get("HANG_REPORT_SECONDS", "150")),
                                      exit=True)
    group = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
