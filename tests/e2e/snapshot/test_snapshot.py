"""End-to-end tests of the Snapshot command: kelvano under Xvfb fed by camserver, the menu
chosen with xdotool, the files checked against keljpeg and libjpeg-turbo's djpeg, the script's
box read through the accessibility bus."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from viewer_session import (TITLE, Viewer, bitmap_rows, decoded_bitmap, encoded_jpeg, keljpeg,
                            make_frame, read, wait_until, xdotool)

WIDTH, HEIGHT = 640, 480
BITMAP_SIZE = 26 + 3 * WIDTH * HEIGHT

# Writes how it was called, its argument count and the sizes of the two files it finds, then
# returns what the test puts behind it.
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


class SnapshotTest(unittest.TestCase):
    def setUp(self):
        self.frames = tempfile.mkdtemp(prefix="kelvano-frames-")
        self.addCleanup(shutil.rmtree, self.frames, ignore_errors=True)
        self.frame = make_frame(self.frames, "dune.jpg", "Dune.jpg", WIDTH, HEIGHT)
        self.viewer = Viewer()
        self.addCleanup(self.viewer.close)

    def start_with(self, *frames, script=None):
        if script is not None:
            self.viewer.write_script(script)
        self.viewer.start()
        server = self.viewer.serve(*frames)
        self.viewer.wait_for_window()
        return server

    def expected_jpeg(self, bitmap):
        """What keljpeg encode makes of this bitmap file."""
        path = os.path.join(self.frames, "expected.bmp")
        with open(path, "wb") as file:
            file.write(bitmap)
        return encoded_jpeg(self.frames, path)

    def wait_for_snapshot_of(self, frame):
        """Waits until the Snapshot has written its JPEG file of the frame, the last file."""
        bitmap = decoded_bitmap(self.frames, frame)
        self.viewer.wait_for_file("kelvano.jpg", len(self.expected_jpeg(bitmap)))

    def take_snapshot_and_pass_it(self):
        """A Snapshot, then a Testshot once the Snapshot's files are there (choosing it earlier
        would replace the Snapshot): once the Testshot is taken, the receiver is past the
        script and any box."""
        self.viewer.choose("s")
        self.wait_for_snapshot_of(self.frame)
        self.viewer.pass_testshot(self.frame)

    def assert_snapshot_of(self, frame):
        """Both files hold the frame's picture: the bitmap as keljpeg decodes the frame, the JPEG
        file as keljpeg encodes that bitmap. Gives the bitmap."""
        bitmap = read(self.viewer.path("kelvano.bmp"))
        self.assertEqual(len(bitmap), BITMAP_SIZE)
        self.assertEqual(bitmap[:2], b"BM")
        self.assertEqual(little_endian(bitmap, 2, 4), BITMAP_SIZE)
        self.assertEqual((little_endian(bitmap, 18, 2), little_endian(bitmap, 20, 2)),
                         (WIDTH, HEIGHT))
        self.assertTrue(bitmap[26:] == decoded_bitmap(self.frames, frame)[26:],
                        "the bitmap's pixels are not the picture on show")
        self.assertTrue(read(self.viewer.path("kelvano.jpg")) == self.expected_jpeg(bitmap),
                        "kelvano.jpg is not what keljpeg encode makes of the bitmap")
        return bitmap

    def assert_no_box(self):
        self.assertEqual(self.viewer.boxes(), [])
        self.assertEqual(self.viewer.accessible_alerts(), [])


class Script(SnapshotTest):
    def test_snapshot_writes_both_files_then_shows_the_scripts_result(self):
        self.start_with(self.frame, script=REPORTING_SCRIPT + "return 'done'\n")
        self.viewer.choose("s")
        box = self.viewer.wait_for_box()
        self.assertEqual(" ".join(xdotool("getwindowname", box)), TITLE)
        texts, buttons = self.viewer.box_contents()
        self.assertEqual(texts, ["done"])
        self.assertEqual([button.get_name() for button in buttons], ["OK"])
        self.assertEqual(self.viewer.accessible_alerts()[0].get_name(), "Information")

        self.assert_snapshot_of(self.frame)
        jpeg = self.viewer.path("kelvano.jpg")
        decoded = subprocess.run(["djpeg", "-pnm", jpeg], stdout=subprocess.PIPE, check=True)
        self.assertEqual(decoded.stdout.split()[:3], [b"P6", b"640", b"480"])
        self.assertEqual(read(self.viewer.path("script.txt")).decode().split(),
                         ["COMMAND", "0", str(BITMAP_SIZE), str(os.path.getsize(jpeg))])

        self.viewer.press(buttons[0])
        self.viewer.pass_testshot(self.frame)

    def test_while_the_box_is_open_no_frame_is_read_and_the_window_keeps_its_picture(self):
        other = make_frame(self.frames, "garden.jpg", "Garden.jpg", WIDTH, HEIGHT)
        self.start_with(self.frame, other, script="return 'done'\n")
        self.viewer.choose("s")
        box = self.viewer.wait_for_box()
        on_show = bitmap_rows(read(self.viewer.path("kelvano.bmp")), WIDTH, HEIGHT)
        # Ten frames a second, the two pictures in turn: a look now and then would catch the
        # other one if frames were still read.
        for _ in range(5):
            # The box laid over the picture and taken away again: the window must repaint.
            xdotool("windowmove", box, "500", "400")
            xdotool("windowmove", box, "0", "0")
            time.sleep(0.2)
            self.assertTrue(self.viewer.screenshot(WIDTH, HEIGHT) == on_show,
                            "the window does not show the snapshot's picture")
        self.viewer.press(self.viewer.box_contents()[1][0])
        self.assertTrue(wait_until(lambda: self.viewer.screenshot(WIDTH, HEIGHT) != on_show),
                        "no frame was shown after the box was closed")


class NoBox(SnapshotTest):
    def test_no_script_or_no_result_shows_nothing_and_the_files_are_written(self):
        # (case, script, whether it reports having run, what the interpreter prints)
        cases = [
            ("no script", None, False, ""),
            ("returns nothing", REPORTING_SCRIPT + "exit\n", True, ""),
            ("returns an empty string", REPORTING_SCRIPT + "return ''\n", True, ""),
            ("has a syntax error", "x = (\n", False, 'line 1: Unmatched "(" in expression'),
        ]
        for name, script, reports, message in cases:
            with self.subTest(name), Viewer() as self.viewer:
                self.start_with(self.frame, script=script)
                self.take_snapshot_and_pass_it()
                self.assert_no_box()
                self.assert_snapshot_of(self.frame)
                self.assertEqual(os.path.exists(self.viewer.path("script.txt")), reports)
                self.assertIn(message, self.viewer.stderr())


class Commands(SnapshotTest):
    """Commands chosen while the source is gone wait for the next connection, at whose start
    a waiting Snapshot is taken."""

    def choose_while_the_source_is_gone(self, *letters):
        self.viewer.end_server(self.start_with(self.frame, script=COUNTING_SCRIPT))
        # Time to finish a frame still in hand, so that nothing is taken before the next
        # connection.
        time.sleep(0.5)
        for letter in letters:
            self.viewer.choose(letter)
        self.viewer.serve(self.frame)

    def test_snapshot_chosen_twice_before_it_is_taken_is_one_snapshot(self):
        self.choose_while_the_source_is_gone("s", "s")
        self.wait_for_snapshot_of(self.frame)
        self.viewer.pass_testshot(self.frame)
        self.assertEqual(read(self.viewer.path("runs.txt")), b"run\n")
        self.assert_snapshot_of(self.frame)

    def test_testshot_chosen_after_a_waiting_snapshot_replaces_it(self):
        self.choose_while_the_source_is_gone("s", "t")
        self.viewer.wait_for_file("kelvano.raw", len(read(self.frame)))
        for name in ("kelvano.bmp", "kelvano.jpg", "runs.txt"):
            self.assertFalse(os.path.exists(self.viewer.path(name)), name)


class Faults(SnapshotTest):
    def test_a_snapshot_after_a_frame_that_failed_to_decode_holds_the_last_good_picture(self):
        # A frame of another size and picture, damaged in its second third.
        other = make_frame(self.frames, "ladybird.jpg", "LadyBird.jpg", 320, 240)
        damaged = self.viewer.damaged_frame(other)
        self.assertNotEqual(keljpeg("decode", damaged, os.devnull).returncode, 0)
        self.assertIn(b"Corrupt JPEG data", subprocess.run(
            ["djpeg", "-outfile", os.devnull, damaged], stderr=subprocess.PIPE).stderr)
        self.viewer.write_script(COUNTING_SCRIPT)
        self.viewer.start()
        # The viewer takes the first frames it can; the damaged one comes last, then the end.
        last = self.viewer.serve(self.frame, self.frame, self.frame, damaged, count=4)
        self.viewer.end_server(last, interrupt=False)
        self.viewer.wait_for_window()
        self.viewer.choose("s")
        self.viewer.serve(self.frame)
        self.wait_for_snapshot_of(self.frame)
        self.viewer.pass_testshot(self.frame)
        self.assertEqual(read(self.viewer.path("runs.txt")), b"run\n")
        self.assert_snapshot_of(self.frame)

    def test_a_read_only_bitmap_file_is_skipped_and_the_rest_still_runs(self):
        existing = self.viewer.path("kelvano.bmp")
        with open(existing, "wb") as file:
            file.write(b"an older snapshot")
        os.chmod(existing, 0o444)
        # The superuser writes read-only files; the immutable flag stops it too.
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i", existing], check=True)
            self.addCleanup(subprocess.run, ["chattr", "-i", existing])
        self.start_with(self.frame, script="return 'done'\n")
        self.viewer.choose("s")
        self.viewer.wait_for_box()
        self.assertEqual(self.viewer.box_contents()[0], ["done"])
        self.assertEqual(read(existing), b"an older snapshot")
        expected = self.expected_jpeg(decoded_bitmap(self.frames, self.frame))
        self.assertTrue(read(self.viewer.path("kelvano.jpg")) == expected,
                        "kelvano.jpg is not the picture on show")


if __name__ == "__main__":
    unittest.main()
