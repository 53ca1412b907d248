"""kelvano and RTSP cameras that nobody on the team wrote: VLC's RTSP server (run as nobody,
which VLC asks for) with H.264, H.265 and MJPEG, and GStreamer's RTSP server with H.264 behind
Digest authentication. The real viewer under Xvfb; the picture on the screen compared with
FFmpeg's own decode of the same stream; the Snapshot files; the camera stopped and started
again; what standard error tells.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_rtsp_cameras.py GROUP
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
from test_kelvano import (PATIENCE, PHOTOS, ViewerTest, close_window,  # noqa: E402
                          find_windows, free_port, output, read_bitmap, read_ppm, run_test_group,
                          screenshot, wait_for)

GST_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gst_rtsp_server.py")
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
WIDTH, HEIGHT = 320, 240


def mean_difference(one, other):
    assert (one.width, one.height) == (other.width, other.height), (one, other)
    return sum(abs(a - b) for a, b in zip(one.rgb, other.rgb)) / len(one.rgb)


def decoded_by_ffmpeg(*source):
    """FFmpeg's own decode of the first picture of a file or stream."""
    return read_ppm(output("ffmpeg", "-loglevel", "error", *source, "-frames:v", "1",
                           "-f", "image2pipe", "-vcodec", "ppm", "-"))


def nal_units(stream):
    """The NAL units of an H.264/H.265 byte stream, without their start codes."""
    units = []
    for piece in stream.split(b"\x00\x00\x01")[1:]:
        units.append(piece[:-1] if piece.endswith(b"\x00") else piece)
    return units


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class RtspTest(ViewerTest):
    def setUp(self):
        super().setUp()
        # VLC runs as nobody: its files lie in a folder that nobody may read.
        self.media = tempfile.mkdtemp(prefix="kelvano-rtsp-")
        os.chmod(self.media, 0o755)
        self.addCleanup(shutil.rmtree, self.media, ignore_errors=True)

    def still_video(self, name, *encoder):
        """One photograph for longer than a test runs (VLC's server drops its streams for a
        moment whenever the file starts again), a key picture every second."""
        photo = os.path.join(self.media, "photo.ppm")
        with open(photo, "wb") as still:
            still.write(output("convert", os.path.join(PHOTOS, "Garden.jpg"), "-resize",
                               "%dx%d!" % (WIDTH, HEIGHT), "ppm:-"))
        path = os.path.join(self.media, name)
        output("ffmpeg", "-loglevel", "error", "-loop", "1", "-i", photo, "-t", "40", "-r", "25",
               "-pix_fmt", "yuv420p", *encoder, "-g", "25", path)
        os.chmod(path, 0o644)
        return path

    def start_server(self, command, port):
        # Without a display, so that no session bus is started for a server through X.
        environment = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
        process = subprocess.Popen(command, cwd=self.media, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=dict(environment, HOME=self.media))
        self.processes.append(process)
        wait_for(lambda: listening(port), "the RTSP server on port %d" % port)
        return process

    def start_vlc(self, video, port, chain="rtp{sdp=rtsp://:%d/cam}"):
        # --sout-keep: without it VLC makes its RTSP server anew each time the file starts again.
        return self.start_server(NOBODY + ["cvlc", "-I", "dummy", "--no-audio", "--loop",
                                           "--sout-keep", video,
                                           "--sout", "#" + chain % port], port)

    def stop(self, process):
        process.kill()
        process.wait(PATIENCE)
        self.processes.remove(process)

    def assert_shows(self, window, reference):
        """The window is the picture's size and shows it as FFmpeg decodes it."""
        self.assert_fits_picture(window, reference.width, reference.height)
        wait_for(lambda: mean_difference(screenshot(window).bottom(HEIGHT), reference) < 3,
                 "the camera's picture on the screen")

    def written(self, name, complete):
        """The file's bytes once `complete` says they are all there."""
        path = os.path.join(self.folder, name)

        def read():
            if not os.path.exists(path):
                return None
            with open(path, "rb") as written:
                data = written.read()
            return data if complete(data) else None
        return wait_for(read, name + " written")

    def menu(self, window, key, *names):
        for name in names:
            if os.path.exists(os.path.join(self.folder, name)):
                os.remove(os.path.join(self.folder, name))
        output("xdotool", "windowfocus", "--sync", str(window))
        output("xdotool", "key", key)

    def assert_snapshot(self, window, reference):
        """Snapshot writes the picture on show as the bitmap and as the viewer's JPEG."""
        self.menu(window, "alt+s", "kelvano.bmp", "kelvano.jpg")
        self.written("kelvano.bmp", lambda data: len(data) == 26 + 3 * WIDTH * HEIGHT)
        self.written("kelvano.jpg", lambda data: data.endswith(b"\xff\xd9"))
        shot = read_bitmap(os.path.join(self.folder, "kelvano.bmp"))
        self.assertLess(mean_difference(shot, reference), 3)
        again = read_ppm(output("djpeg", "-pnm", os.path.join(self.folder, "kelvano.jpg")))
        self.assertLess(mean_difference(again, shot), 3)

    def start_watched_viewer(self, url):
        """The viewer, its standard error read line by line as it comes into self.told_lines."""
        viewer = self.start_kelvano(url)
        self.told_lines = []
        reader = threading.Thread(target=lambda: self.told_lines.extend(
            line.decode() for line in iter(viewer.stderr.readline, b"")), daemon=True)
        reader.start()
        self.addCleanup(reader.join, PATIENCE)
        return viewer

    def wait_told(self, text, timeout=PATIENCE, since=0):
        """Until a line from line `since` on tells `text`."""
        try:
            wait_for(lambda: any(text in line for line in self.told_lines[since:]),
                     "told: " + text, timeout)
        except AssertionError as failure:
            raise AssertionError("%s; told: %r" % (failure, self.told_lines)) from None

    def assert_reconnects(self, window, reference, stop, restart):
        """The camera stopped is told, and started again it is shown again by itself. Gives the
        first line told after the stop: what the start-up told before (a frame the decoder could
        not use while it joined the stream) is not the stop's."""
        told_before = len(self.told_lines)
        stop()
        self.wait_told("Connection refused", since=told_before)
        restart()
        self.wait_told("receiving frames", since=told_before)
        self.assert_shows(window, reference)
        return told_before

    def close(self, viewer, window):
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        return "".join(self.told_lines)

    def assert_told_first_and_last(self, viewer, window, address, first, last, since=0):
        """What standard error told from its line `since` to close: `first` and, at the end,
        `last`. A server starting up may answer in between (VLC's says "500 Internal server
        error" until its stream has begun), and each answer is told."""
        told = self.close(viewer, window).splitlines()[since:]
        self.assertEqual((told[0], told[-1]), ("kelvano: rtsp://%s: %s" % (address, first),
                                               "kelvano: rtsp://%s: %s" % (address, last)))


class VlcH264(RtspTest):
    def test_h264_from_vlc_shown_snapshot_testshot_and_reconnected(self):
        video = self.still_video("still.mp4", "-c:v", "libx264")
        reference = decoded_by_ffmpeg("-i", video)
        port = free_port()
        vlc = self.start_vlc(video, port)
        address = "127.0.0.1:%d/cam" % port
        viewer = self.start_watched_viewer("rtsp://" + address)
        window = self.window("/h video " + address)
        self.assert_shows(window, reference)
        self.assert_snapshot(window, reference)

        # Testshot: the next access unit as it came, its NAL units those of the file.
        self.menu(window, "alt+t", "kelvano.raw")
        raw = self.written("kelvano.raw", lambda data: len(data) > 4)
        self.assertTrue(raw.startswith(b"\x00\x00\x01") or raw.startswith(b"\x00\x00\x00\x01"))
        stream = output("ffmpeg", "-loglevel", "error", "-i", video, "-c", "copy", "-bsf:v",
                        "h264_mp4toannexb", "-f", "h264", "-")
        units = nal_units(raw)
        self.assertTrue(units)
        for unit in units:
            self.assertIn(unit, stream)

        since = self.assert_reconnects(window, reference, lambda: self.stop(vlc),
                                       lambda: self.start_vlc(video, port))
        self.assert_told_first_and_last(viewer, window, address, "Connection refused",
                                        "receiving frames", since)


class VlcH265AndMjpeg(RtspTest):
    def test_h265_and_mjpeg_from_vlc(self):
        cases = [("hevc.mp4", ["-c:v", "libx265", "-x265-params", "log-level=error"],
                  "rtp{sdp=rtsp://:%d/cam}"),
                 ("h264.mp4", ["-c:v", "libx264"],
                  # Standard Huffman tables: RTP/JPEG carries no tables of a frame's own, and
                  # with the encoder's optimal ones no receiver can decode VLC's frames.
                  "transcode{vcodec=MJPG,venc=avcodec{strict=-1,options{huffman=default}}}"
                  ":rtp{sdp=rtsp://:%d/cam}")]
        for name, encoder, chain in cases:
            with self.subTest(stream=chain.split(":")[0], video=name):
                video = self.still_video(name, *encoder)
                port = free_port()
                vlc = self.start_vlc(video, port, chain)
                address = "127.0.0.1:%d/cam" % port
                # FFmpeg's decode of the stream itself: VLC's JPEG frames are its own.
                reference = decoded_by_ffmpeg("-rtsp_transport", "udp", "-i",
                                              "rtsp://" + address)
                viewer = self.start_watched_viewer("rtsp://" + address)
                window = self.window("/h video " + address)
                self.assert_shows(window, reference)
                self.assert_snapshot(window, reference)
                since = self.assert_reconnects(window, reference, lambda: self.stop(vlc),
                                               lambda: self.start_vlc(video, port, chain))
                self.assert_told_first_and_last(viewer, window, address, "Connection refused",
                                                "receiving frames", since)


class GstreamerDigest(RtspTest):
    def start_gstreamer(self, port):
        return self.start_server(["/usr/bin/python3", GST_SERVER, str(port), "ann", "se cret",
                                  self.picture], port)

    def test_h264_behind_digest_with_the_right_and_a_wrong_password(self):
        self.picture = self.frame("still.jpg", "Garden.jpg", WIDTH, HEIGHT)
        port = free_port()
        server = self.start_gstreamer(port)
        address = "127.0.0.1:%d/cam" % port
        for credentials in ("ann:secret@", "bob:se%20cret@", ""):
            with self.subTest(credentials=credentials):
                told = self.told("rtsp://%s%s" % (credentials, address), "/h video " + address,
                                 1.5)
                self.assertEqual(told, "kelvano: rtsp://%s: 401 Unauthorized\n" % address)

        url = "rtsp://ann:se%%20cret@%s" % address
        reference = decoded_by_ffmpeg("-i", url)

        # The password from a file, off the command line.
        password = os.path.join(self.folder, "password")
        with open(password, "w") as file:
            file.write("se cret\n")
        viewer = self.start_kelvano("--password-file", password, "rtsp://ann@" + address)
        window = self.window("/h video " + address)
        self.assert_shows(window, reference)
        self.close_and_expect_end(viewer, window)

        viewer = self.start_watched_viewer(url)
        window = self.window("/h video " + address)
        self.assert_shows(window, reference)
        self.assert_snapshot(window, reference)
        since = self.assert_reconnects(window, reference, lambda: self.stop(server),
                                       lambda: self.start_gstreamer(port))
        self.assert_told_first_and_last(viewer, window, address, "Connection refused",
                                        "receiving frames", since)


class RtspErrors(RtspTest):
    def test_each_failure_told_once_in_words_and_the_window_closes_while_connecting(self):
        # Nobody listening.
        address = "127.0.0.1:%d/cam" % free_port()
        self.assertEqual(self.told("rtsp://" + address, "/h video " + address, 1.0),
                         "kelvano: rtsp://%s: Connection refused\n" % address)

        # A server that takes the connection and never answers: closing the window ends the
        # viewer at once, well before the 10 s that a connection may take.
        with socket.socket() as silent:
            silent.bind(("127.0.0.1", 0))
            silent.listen()
            address = "127.0.0.1:%d/cam" % silent.getsockname()[1]
            viewer = self.start_kelvano("rtsp://" + address)
            window = wait_for(lambda: find_windows("/h video " + address, visible=False),
                              "the hidden window")[0]
            wait_for(lambda: silent.accept(), "the viewer's connection")
            closed = time.monotonic()
            close_window(window)
            self.assertEqual(viewer.wait(PATIENCE), 0)
            self.assertLess(time.monotonic() - closed, 5)

        # A stream of a codec the viewer does not show, and a path the camera does not serve.
        video = os.path.join(self.media, "mpeg4.mp4")
        output("ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=size=160x120:rate=5",
               "-t", "40", "-c:v", "mpeg4", video)
        os.chmod(video, 0o644)
        port = free_port()
        self.start_vlc(video, port)
        for path, text in (("/cam", "unsupported codec: mpeg4"),
                           ("/nothing", "no such stream: /nothing")):
            with self.subTest(path=path):
                address = "127.0.0.1:%d%s" % (port, path)
                self.assertEqual(self.told("rtsp://" + address, "/h video " + address, 1.5),
                                 "kelvano: rtsp://%s: %s\n" % (address, text))

    def test_damaged_pictures_are_not_shown_and_told_once(self):
        video = self.still_video("still.mp4", "-c:v", "libx264")
        broken = os.path.join(self.media, "broken.mp4")
        output("ffmpeg", "-loglevel", "error", "-i", video, "-c", "copy", "-bsf:v",
               "noise=amount=300", broken)
        os.chmod(broken, 0o644)
        port = free_port()
        self.start_vlc(broken, port)
        address = "127.0.0.1:%d/cam" % port
        viewer = self.start_watched_viewer("rtsp://" + address)
        self.wait_told("frame not shown: the decoder met damaged data")
        window = self.window("/h video " + address)
        time.sleep(1)  # more damaged pictures, none told again
        self.assertEqual(self.close(viewer, window),
                         "kelvano: rtsp://%s: frame not shown: the decoder met damaged data\n"
                         % address)

    def test_a_camera_that_falls_silent_is_told_and_connected_to_again(self):
        video = self.still_video("still.mp4", "-c:v", "libx264")
        reference = decoded_by_ffmpeg("-i", video)
        port = free_port()
        vlc = self.start_vlc(video, port)
        address = "127.0.0.1:%d/cam" % port
        viewer = self.start_watched_viewer("rtsp://" + address)
        window = self.window("/h video " + address)
        # The window is there while the viewer connects: the camera falls silent only once its
        # picture is shown, and what its start-up told before (a refusal while VLC's server was
        # not yet listening) is not the silence's.
        self.assert_shows(window, reference)
        if self.told_lines:
            self.wait_told("receiving frames")
        told_before = len(self.told_lines)
        vlc.send_signal(signal.SIGSTOP)
        # The 10 s of silence come on top of the patience of a loaded machine.
        self.wait_told("no data for 10 s", 10 + PATIENCE, told_before)
        vlc.send_signal(signal.SIGCONT)
        self.wait_told("receiving frames", since=told_before)
        # While it was stopped, its system took new connections that it answered only later.
        self.assert_told_first_and_last(viewer, window, address, "no data for 10 s",
                                        "receiving frames", told_before)


if __name__ == "__main__":
    run_test_group(globals())
