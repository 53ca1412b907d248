#!/usr/bin/python3
"""keljpeg decode as a user runs it: the bitmap file it writes, its exit status, its output and
messages, and that a frame it cannot decode leaves no file behind.

usage: decode_command.py KELJPEG"""

import os
import subprocess
import sys
import tempfile
import unittest

import jpeg_frames

KELJPEG = None


def run(*arguments):
    return subprocess.run([KELJPEG] + list(arguments), capture_output=True, text=True)


class DecodeCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.picture = jpeg_frames.photograph("Blinds.jpg", 640, 480, "1/2")
        cls.frame = jpeg_frames.compress(cls.picture, 80)

    def setUp(self):
        self.folder_object = tempfile.TemporaryDirectory()
        self.folder = self.folder_object.name

    def tearDown(self):
        self.folder_object.cleanup()

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def test_writes_the_snapshot_bitmap_layout(self):
        source = self.write("in.jpg", self.frame)
        result = run("decode", source, self.path("out.bmp"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")
        bitmap = self.read("out.bmp")
        self.assertEqual(len(bitmap), 921626)
        self.assertEqual(bitmap[:2], b"BM")
        number = lambda offset, size: int.from_bytes(bitmap[offset:offset + size], "little")
        self.assertEqual(number(2, 4), 921626)
        self.assertEqual((number(6, 2), number(8, 2)), (0, 0))
        self.assertEqual((number(10, 4), number(14, 4)), (26, 12))
        self.assertEqual((number(18, 2), number(20, 2)), (640, 480))
        self.assertEqual((number(22, 2), number(24, 2)), (1, 24))
        # The pixels bottom row first, B G R, as djpeg's own bitmap has them (within 3).
        theirs = subprocess.run(["djpeg", "-dct", "float", "-nosmooth", "-bmp", source],
                                check=True, capture_output=True).stdout
        differences = bytes(map(abs, map(int.__sub__, bitmap[26:],
                                         jpeg_frames.bitmap_pixels(theirs))))
        self.assertLessEqual(max(differences), 3)
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.jpg", "out.bmp"])

    def test_replaces_an_existing_bitmap(self):
        source = self.write("in.jpg", self.frame)
        self.write("out.bmp", b"old content")
        self.assertEqual(run("decode", source, self.path("out.bmp")).returncode, 0)
        self.assertEqual(len(self.read("out.bmp")), 921626)

    def test_a_frame_it_cannot_decode_leaves_no_file(self):
        middle = len(self.frame) // 2
        cases = {
            "cut short": self.frame[:middle] + b"\xff\xd9",
            "no code": self.frame[:middle] + b"\xff\x00" * 4 + self.frame[middle + 8:],
            "no FF D8": b"\x00" + self.frame[1:],
            "no FF D9": self.frame[:-1],
            "width 641": self.frame.replace(b"\xff\xc0\x00\x11\x08\x01\xe0\x02\x80",
                                            b"\xff\xc0\x00\x11\x08\x01\xe0\x02\x81"),
        }
        for what, data in cases.items():
            with self.subTest(what):
                source = self.write("bad.jpg", data)
                result = run("decode", source, self.path("out.bmp"))
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("keljpeg: " + source + ": "))
                self.assertEqual(os.listdir(self.folder), ["bad.jpg"])
        result = run("decode", self.path("missing.jpg"), self.path("out.bmp"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("No such file or directory", result.stderr)

    def test_decodes_frames_in_order_with_tables_carried_over(self):
        first = self.write("first.jpg", self.frame)
        # The same frame without its DQT segments decodes only with the first frame's tables.
        bare = self.write("bare.jpg", jpeg_frames.without_segments(self.frame, jpeg_frames.DQT))
        bad = self.write("bad.jpg", self.frame[:300] + b"\xff\xd9")
        small = self.write("small.jpeg", jpeg_frames.compress(jpeg_frames.synthetic(32, 16), 90))
        output = self.path("out")
        os.mkdir(output)
        result = run("decode", first, bare, bad, small, output)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "%s: ok 640x480\n%s: ok 640x480\n%s: fault\n%s: ok 32x16\n"
                         % (first, bare, bad, small))
        self.assertEqual(sorted(os.listdir(output)), ["bare.bmp", "first.bmp", "small.bmp"])
        with open(os.path.join(output, "first.bmp"), "rb") as one, \
                open(os.path.join(output, "bare.bmp"), "rb") as other:
            self.assertEqual(one.read(), other.read())
        # On its own the bare frame is decoded with the initial tables: another picture.
        self.assertEqual(run("decode", bare, self.path("alone.bmp")).returncode, 0)
        with open(os.path.join(output, "first.bmp"), "rb") as one:
            self.assertNotEqual(one.read(), self.read("alone.bmp"))
        result = run("decode", first, small, output)
        self.assertEqual(result.returncode, 0)

    def test_usage_errors(self):
        for arguments in ([], ["resize"], ["decode"], ["decode", "a.jpg"],
                          ["decode", "a.jpg", "b.jpg", "c.bmp"]):
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)


if __name__ == "__main__":
    KELJPEG = sys.argv.pop(1)
    unittest.main()
