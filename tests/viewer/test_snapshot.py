"""The Snapshot command end to end: kelvano under Xvfb fed by camserver, the menu chosen with
xdotool, the files checked against keljpeg and libjpeg-turbo's djpeg, the script's box read on
the accessibility bus (so the run needs a session bus: dbus-run-session).

Run as: xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- python3 test_snapshot.py GROUP
"""
import faulthandler
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "os2"))
from message_boxes import Atspi, accessible_nodes, alerts_of, icon_of, press  # noqa: E402
from test_kelvano import (KELJPEG, PATIENCE, ViewerTest, find_windows, output,  # noqa: E402
                          read_bitmap, read_ppm, screenshot, wait_for)

# The title in the default mode, the named pipe: also the caption of every box.
TITLE = "/n video"
WIDTH, HEIGHT = 640, 480
BITMAP_SIZE = 26 + 3 * WIDTH * HEIGHT
# The part header: at least 64 bytes, the length from byte 62.
PART_HEADER_FIRST_READ = 64
LENGTH_POSITION = 62

# Notes how it was called, its argument count and the sizes of the two files it finds; the
# test puts its ending behind it.
REPORTING_SCRIPT = """parse source . how .
call lineout 'script.txt', how arg() stream('kelvano.bmp', 'c', 'query size'),
    stream('kelvano.jpg', 'c', 'query size')
call lineout 'script.txt'
"""
# Adds a line to runs.txt for every run.
COUNTING_SCRIPT = """call lineout 'runs.txt', 'run'
call lineout 'runs.txt'
return ''
"""


def little_endian(data, offset, size):
    return int.from_bytes(data[offset:offset + size], "little")


def read(path):
    with open(path, "rb") as file:
        return file.read()


def kelvano_alerts():
    """The message boxes that kelvano has open, as the accessibility bus knows them."""
    return alerts_of("kelvano")


class SnapshotTest(ViewerTest):
    """A viewer in the test's folder, which is its current directory and runtime folder."""
    reads_accessibility_tree = True

    def setUp(self):
        super().setUp()
        self.photo = self.frame("dune.jpg", "Dune.jpg", WIDTH, HEIGHT)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_script(self, text):
        with open(self.path("kelvano.cmd"), "w") as file:
            file.write(text)

    def serve(self, *frames, extra=()):
        """camserver sending these frames in a loop, ten a second, on the video pipe."""
        server, line = self.start_camserver("--no-http", "--frames", *frames, "--fps", "10",
                                            *extra)
        server.video_pipe = line.split("video pipe ")[1].split(";")[0]
        return server

    def end(self, server, interrupt=True):
        if interrupt:
            server.send_signal(signal.SIGINT)
        server.wait(PATIENCE)

    def start(self, *frames, script=None):
        if script is not None:
            self.write_script(script)
        self.viewer = self.start_kelvano()
        server = self.serve(*frames)
        self.wait_for_window()
        return server

    def wait_for_window(self):
        self.window_id = self.window(TITLE)

    def finish(self):
        """Ends the viewer as the system ends a program: it must end by that signal, without a
        sanitizer's report. Gives what it wrote on standard error."""
        self.viewer.send_signal(signal.SIGTERM)
        code = self.viewer.wait(PATIENCE)
        errors = self.viewer.stderr.read()
        self.assertEqual(code, -signal.SIGTERM, errors.decode(errors="replace"))
        for mark in (b"ERROR: AddressSanitizer", b"runtime error:", b"WARNING: ThreadSanitizer"):
            self.assertNotIn(mark, errors)
        return errors

    def choose(self, letter):
        """A menu command by its mnemonic, as a user at the keyboard chooses it."""
        output("xdotool", "windowfocus", "--sync", str(self.window_id))
        output("xdotool", "key", "alt+" + letter)

    def boxes(self):
        return [window for window in find_windows(TITLE) if window != self.window_id]

    def wait_for_box(self):
        boxes = wait_for(self.boxes, "a message box")
        self.assertEqual(len(boxes), 1, boxes)
        return boxes[0]

    def box_contents(self):
        """The texts and the buttons of the one open box, the script's result, which shows
        the information icon."""
        alerts = wait_for(kelvano_alerts, "the box on the accessibility bus")
        self.assertEqual(len(alerts), 1, alerts)
        self.assertEqual(icon_of(alerts[0]), "information")
        texts = [label.get_name() for label in accessible_nodes(alerts[0], Atspi.Role.LABEL)]
        buttons = accessible_nodes(alerts[0], Atspi.Role.PUSH_BUTTON)
        return [text for text in texts if text], buttons

    def press(self, button):
        """A click on a box's button, as the accessibility bus does it for a user."""
        press(button)
        wait_for(lambda: not self.boxes(), "the box to close")

    def wait_for_file(self, name, size):
        """The file once it has reached this size."""
        path = self.path(name)
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) == size,
                 "%s of %d bytes" % (name, size))
        return read(path)

    def pass_testshot(self, frame):
        """Chooses Testshot and waits for it: the receiver is then past all it was doing when
        the command was chosen. Every frame served must be this one."""
        self.choose("t")
        sent = read(frame)
        self.assertTrue(self.wait_for_file("kelvano.raw", len(sent)) == sent)
        os.remove(self.path("kelvano.raw"))

    def decoded_bitmap(self, frame):
        """What keljpeg decode makes of a frame: a bitmap file like the Snapshot's."""
        self.decoded(frame)
        return read(frame + ".bmp")

    def expected_jpeg(self, bitmap):
        """What keljpeg encode makes of this bitmap file."""
        path = self.path("expected.bmp")
        with open(path, "wb") as file:
            file.write(bitmap)
        output(KELJPEG, "encode", path, path + ".jpg")
        return read(path + ".jpg")

    def wait_for_snapshot_of(self, frame):
        """Waits until the Snapshot has written its last file, kelvano.jpg."""
        self.wait_for_file("kelvano.jpg", len(self.expected_jpeg(self.decoded_bitmap(frame))))

    def take_snapshot_and_pass_it(self):
        """A Snapshot, then a Testshot once the Snapshot's files are there (chosen earlier it
        would replace the Snapshot): once it is taken, the script and any box are over."""
        self.choose("s")
        self.wait_for_snapshot_of(self.photo)
        self.pass_testshot(self.photo)

    def assert_snapshot_of(self, frame):
        """The bitmap holds the picture as keljpeg decodes the frame, kelvano.jpg what keljpeg
        encode makes of that bitmap. Gives the bitmap."""
        bitmap = read(self.path("kelvano.bmp"))
        self.assertEqual(len(bitmap), BITMAP_SIZE)
        self.assertEqual(bitmap[:2], b"BM")
        self.assertEqual(little_endian(bitmap, 2, 4), BITMAP_SIZE)
        self.assertEqual((little_endian(bitmap, 18, 2), little_endian(bitmap, 20, 2)),
                         (WIDTH, HEIGHT))
        self.assertTrue(bitmap[26:] == self.decoded_bitmap(frame)[26:],
                        "the bitmap's pixels are not the picture on show")
        self.assertTrue(read(self.path("kelvano.jpg")) == self.expected_jpeg(bitmap),
                        "kelvano.jpg is not what keljpeg encode makes of the bitmap")
        return bitmap

    def assert_one_snapshot_of_the_photo(self):
        """The Snapshot waiting for the next connection is taken, once, of the photo; the
        viewer ends cleanly after it. For COUNTING_SCRIPT."""
        self.wait_for_snapshot_of(self.photo)
        self.pass_testshot(self.photo)
        self.assertEqual(read(self.path("runs.txt")), b"run\n")
        self.assert_snapshot_of(self.photo)
        self.finish()

    def assert_no_box(self):
        self.assertEqual(self.boxes(), [])
        self.assertEqual(kelvano_alerts(), [])

    def remove_immutable(self, path):
        subprocess.run(["chattr", "-i", path])
        shutil.rmtree(self.folder, ignore_errors=True)

    def damaged(self, frame):
        """The frame as camserver --corrupt damages it: the second frame of a connection."""
        server = self.serve(frame, extra=("--corrupt",))
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(PATIENCE)
            connection.connect(server.video_pipe)
            with connection.makefile("rb") as stream:
                for _ in range(2):
                    header = stream.read(PART_HEADER_FIRST_READ)
                    while not header.endswith(b"\r\n\r\n"):
                        header += stream.read(1)
                    data = stream.read(int(header[LENGTH_POSITION:].split(b"\r")[0]))
        self.end(server)
        path = self.path("damaged-" + os.path.basename(frame))
        with open(path, "wb") as file:
            file.write(data)
        return path


class SnapshotScript(SnapshotTest):
    def test_snapshot_writes_both_files_then_shows_the_scripts_result(self):
        self.start(self.photo, script=REPORTING_SCRIPT + "return 'done'\n")
        self.choose("s")
        box = self.wait_for_box()
        self.assertEqual(output("xdotool", "getwindowname", str(box)).decode().strip(), TITLE)
        texts, buttons = self.box_contents()
        self.assertEqual(texts, ["done"])
        self.assertEqual([button.get_name() for button in buttons], ["OK"])
        self.assertEqual(kelvano_alerts()[0].get_name(), "Information")

        self.assert_snapshot_of(self.photo)
        jpeg = self.path("kelvano.jpg")
        self.assertEqual(output("djpeg", "-pnm", jpeg).split()[:3], [b"P6", b"640", b"480"])
        self.assertEqual(read(self.path("script.txt")).decode().split(),
                         ["COMMAND", "0", str(BITMAP_SIZE), str(os.path.getsize(jpeg))])

        self.press(buttons[0])
        self.pass_testshot(self.photo)
        self.finish()

    def test_while_the_box_is_open_no_frame_is_read_and_the_window_keeps_its_picture(self):
        other = self.frame("garden.jpg", "Garden.jpg", WIDTH, HEIGHT)
        self.start(self.photo, other, script="return 'done'\n")
        self.choose("s")
        box = self.wait_for_box()
        on_show = read_bitmap(self.path("kelvano.bmp"))
        # Ten frames a second, the two pictures in turn: a look now and then would catch the
        # other one if frames were still read.
        for _ in range(5):
            # The box laid over the picture and taken away again: the window must repaint.
            output("xdotool", "windowmove", str(box), "500", "400")
            output("xdotool", "windowmove", str(box), "0", "0")
            time.sleep(0.2)
            self.assertEqual(screenshot(self.window_id).bottom(HEIGHT), on_show)
        self.press(self.box_contents()[1][0])
        wait_for(lambda: screenshot(self.window_id).bottom(HEIGHT) != on_show,
                 "a new frame after the box was closed")
        self.finish()


    def test_a_command_chosen_while_the_box_is_open_is_taken_after_it(self):
        # The box belongs to the desktop: the viewer's menu still works while it is open, and
        # the command waits until the receiver is back at its frames.
        self.start(self.photo, script="return 'done'\n")
        self.choose("s")
        self.wait_for_box()
        self.choose("t")
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.path("kelvano.raw")))
        self.press(self.box_contents()[1][0])
        sent = read(self.photo)
        self.assertTrue(self.wait_for_file("kelvano.raw", len(sent)) == sent)
        self.finish()

class SnapshotNoBox(SnapshotTest):
    def test_no_script_or_no_result_shows_nothing_and_the_files_are_written(self):
        # (case, script, whether it notes having run, what the interpreter prints)
        cases = [
            ("no script", None, False, b""),
            ("returns nothing", REPORTING_SCRIPT + "exit\n", True, b""),
            ("returns an empty string", REPORTING_SCRIPT + "return ''\n", True, b""),
            ("has a syntax error", "x = (\n", False, b'line 1: Unmatched "(" in expression'),
        ]
        for index, (name, script, notes, message) in enumerate(cases):
            with self.subTest(name):
                if index > 0:
                    self.tearDown()
                    self.setUp()
                self.start(self.photo, script=script)
                self.take_snapshot_and_pass_it()
                self.assert_no_box()
                self.assert_snapshot_of(self.photo)
                self.assertEqual(os.path.exists(self.path("script.txt")), notes)
                self.assertIn(message, self.finish())


class SnapshotCommands(SnapshotTest):
    """Commands chosen while the source is gone wait for the next connection, at whose start
    a waiting Snapshot is taken."""

    def choose_while_the_source_is_gone(self, *letters):
        self.end(self.start(self.photo, script=COUNTING_SCRIPT))
        # Time to finish a frame still in hand, so that nothing is taken before the next
        # connection.
        time.sleep(0.5)
        for letter in letters:
            self.choose(letter)
        self.serve(self.photo)

    def test_snapshot_chosen_twice_before_it_is_taken_is_one_snapshot(self):
        self.choose_while_the_source_is_gone("s", "s")
        self.assert_one_snapshot_of_the_photo()

    def test_testshot_chosen_after_a_waiting_snapshot_replaces_it(self):
        self.choose_while_the_source_is_gone("s", "t")
        self.wait_for_file("kelvano.raw", len(read(self.photo)))
        for name in ("kelvano.bmp", "kelvano.jpg", "runs.txt"):
            self.assertFalse(os.path.exists(self.path(name)), name)
        self.finish()


class SnapshotFaults(SnapshotTest):
    def test_a_snapshot_after_a_frame_that_failed_to_decode_holds_the_last_good_picture(self):
        # A frame of another size and picture, damaged in its second third.
        damaged = self.damaged(self.frame("ladybird.jpg", "LadyBird.jpg", 320, 240))
        self.assertNotEqual(subprocess.run([KELJPEG, "decode", damaged, damaged + ".bmp"],
                                           capture_output=True).returncode, 0)
        self.assertIn(b"Corrupt JPEG data", subprocess.run(
            ["djpeg", "-outfile", os.devnull, damaged], capture_output=True).stderr)
        self.write_script(COUNTING_SCRIPT)
        self.viewer = self.start_kelvano()
        wait_for(lambda: find_windows(TITLE, visible=False), "the hidden frame window")
        # Ten good frames give the viewer a second to connect; the damaged one comes last, then
        # the server ends.
        good = [self.photo] * 10
        last = self.serve(*good, damaged, extra=("--count", str(len(good) + 1)))
        self.end(last, interrupt=False)
        self.wait_for_window()
        self.choose("s")
        self.serve(self.photo)
        self.assert_one_snapshot_of_the_photo()

    def test_a_read_only_bitmap_file_is_skipped_and_the_rest_still_runs(self):
        existing = self.path("kelvano.bmp")
        with open(existing, "wb") as file:
            file.write(b"an older snapshot")
        os.chmod(existing, 0o444)
        # The superuser writes read-only files; the immutable flag stops it too.
        if os.geteuid() == 0:
            output("chattr", "+i", existing)
            self.addCleanup(self.remove_immutable, existing)
        self.start(self.photo, script="return 'done'\n")
        self.choose("s")
        self.wait_for_box()
        self.assertEqual(self.box_contents()[0], ["done"])
        self.assertEqual(read(existing), b"an older snapshot")
        self.assertTrue(read(self.path("kelvano.jpg")) ==
                        self.expected_jpeg(self.decoded_bitmap(self.photo)),
                        "kelvano.jpg is not the picture on show")
        self.press(self.box_contents()[1][0])
        self.finish()


class SnapshotAnySize(SnapshotTest):
    def test_a_420_frame_of_any_size_is_the_window_and_both_snapshot_files(self):
        # 642 pixels: rows of 1,926 bytes, which the bitmap file fills to 1,928; neither size
        # a whole number of MCUs.
        for index, (width, height) in enumerate(((800, 600), (642, 482))):
            with self.subTest("%d x %d" % (width, height)):
                if index > 0:
                    self.tearDown()
                    self.setUp()
                frame = self.frame("frame.jpg", "Aqua.jpg", width, height, sampling="2x2,1x1,1x1")
                picture = self.decoded(frame)
                self.start(frame)
                self.assert_fits_picture(self.window_id, width, height)
                wait_for(lambda: screenshot(self.window_id).bottom(height) == picture,
                         "the picture on the screen")

                self.choose("s")
                self.wait_for_snapshot_of(frame)
                self.pass_testshot(frame)
                bitmap = read(self.path("kelvano.bmp"))
                self.assertEqual(len(bitmap), 26 + (3 * width + 3) // 4 * 4 * height)
                self.assertEqual(little_endian(bitmap, 2, 4), len(bitmap))
                self.assertTrue(bitmap == self.decoded_bitmap(frame),
                                "kelvano.bmp is not the bitmap keljpeg decode writes")
                self.assertTrue(read(self.path("kelvano.jpg")) == self.expected_jpeg(bitmap),
                                "kelvano.jpg is not what keljpeg encode makes of the bitmap")
                by_imagemagick = read_ppm(output("convert", self.path("kelvano.bmp"),
                                                 "-depth", "8", "ppm:-"))
                self.assertTrue(by_imagemagick == picture,
                                "ImageMagick reads other pixels from kelvano.bmp")
                self.assertEqual(output("djpeg", "-pnm", self.path("kelvano.jpg")).split()[:3],
                                 [b"P6", str(width).encode(), str(height).encode()])
                self.finish()


if __name__ == "__main__":
    # A hung step shows where it hangs before CTest's timeout (180 s) ends the run.
    faulthandler.dump_traceback_later(150, exit=True)
    unittest.main(verbosity=2)
