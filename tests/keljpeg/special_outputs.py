#!/usr/bin/python3
"""keljpeg writing to what is not a regular file: a character device, a link to /dev/null and a
FIFO are written in place and stay what they were (a temporary file renamed over them would
replace them). A multi-frame decode whose output cannot be written names that output.

usage: special_outputs.py KELJPEG"""

import os
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

import jpeg_frames

KELJPEG = None


def run(*arguments):
    return subprocess.run([KELJPEG] + list(arguments), capture_output=True, text=True,
                          timeout=60)


def character_device(path):
    """A null device node of our own where the system lets us make one (root, a file system
    without nodev), else a link to the system's /dev/null."""
    try:
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        with open(path, "wb") as device:
            device.write(b"x")
    except OSError:
        if os.path.lexists(path):
            os.remove(path)
        os.symlink("/dev/null", path)


class SpecialOutputsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.frame = jpeg_frames.compress(jpeg_frames.synthetic(64, 32), 90)

    def setUp(self):
        self.folder_object = tempfile.TemporaryDirectory()
        self.folder = self.folder_object.name
        self.source = self.path("in.jpg")
        with open(self.source, "wb") as file:
            file.write(self.frame)
        self.assertEqual(run("decode", self.source, self.path("regular.bmp")).returncode, 0)
        with open(self.path("regular.bmp"), "rb") as file:
            self.bitmap = file.read()
        self.assertEqual(run("encode", self.path("regular.bmp"),
                             self.path("regular.jpg")).returncode, 0)
        with open(self.path("regular.jpg"), "rb") as file:
            self.jpeg = file.read()

    def tearDown(self):
        self.folder_object.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def names(self):
        return sorted(os.listdir(self.folder))

    def test_devices_are_written_in_place_and_stay_devices(self):
        cases = {
            "device node": character_device,
            "link to /dev/null": lambda path: os.symlink("/dev/null", path),
        }
        for what, make in cases.items():
            for command, source in (("decode", self.source),
                                    ("encode", self.path("regular.bmp"))):
                with self.subTest(what, command=command):
                    before = self.names()
                    output = self.path("device")
                    make(output)
                    result = run(command, source, output)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertTrue(stat.S_ISCHR(os.stat(output).st_mode))
                    self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
                    os.remove(output)
                    self.assertEqual(self.names(), before, "no temporary file left")

    def test_a_fifo_gets_the_file_a_regular_output_would_get(self):
        for command, source, expected in (("decode", self.source, self.bitmap),
                                          ("encode", self.path("regular.bmp"), self.jpeg)):
            with self.subTest(command):
                fifo = self.path("fifo")
                os.mkfifo(fifo)
                received = []
                # A daemon: if the FIFO were replaced, its reader would wait for ever.
                reader = threading.Thread(
                    target=lambda: received.append(open(fifo, "rb").read()), daemon=True)
                reader.start()
                result = run(command, source, fifo)
                reader.join(5)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(received, [expected])
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                os.remove(fifo)
                self.assertEqual(self.names(), ["in.jpg", "regular.bmp", "regular.jpg"])

    def test_multi_frame_decode_names_the_output_it_cannot_write(self):
        output = self.path("out")
        os.makedirs(os.path.join(output, "in.bmp"))
        result = run("decode", self.source, output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "%s: fault\n" % self.source)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith("keljpeg: %s/in.bmp: " % output), result.stderr)


if __name__ == "__main__":
    KELJPEG = sys.argv.pop(1)
    unittest.main()
