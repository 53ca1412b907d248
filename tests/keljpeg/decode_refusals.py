#!/usr/bin/python3
"""keljpeg decode of frames the decoder refuses: one case for each kind, made here with cjpeg
or by changing one header field of a cjpeg frame. Each gives exit status 1, no output file and
one line on standard error that names what the frame is.

usage: decode_refusals.py KELJPEG"""

import os
import subprocess
import sys
import tempfile
import unittest

import jpeg_frames

KELJPEG = None
PREFIX = "the decoder met a fault in the frame: "


def cjpeg(ppm, *options):
    return subprocess.run(["cjpeg"] + list(options), input=ppm, check=True,
                          capture_output=True).stdout


def segment_offset(frame, marker):
    """Offset of the first header segment with this marker."""
    position = 2
    while frame[position + 1] != marker:
        position += 2 + int.from_bytes(frame[position + 2:position + 4], "big")
    return position


def changed(frame, marker, offset, values):
    """The frame with bytes at `offset` from the marker of its first `marker` segment replaced."""
    at = segment_offset(frame, marker) + offset
    return frame[:at] + bytes(values) + frame[at + len(values):]


class RefusalTest(unittest.TestCase):
    def test_each_refusal_names_the_frame(self):
        folder_object = tempfile.TemporaryDirectory()
        self.addCleanup(folder_object.cleanup)
        folder = folder_object.name
        # A sequential scan of each component on its own.
        scans = os.path.join(folder, "scans.txt")
        with open(scans, "w") as file:
            file.write("0;\n1;\n2;\n")
        picture = jpeg_frames.synthetic(48, 32)
        frame = cjpeg(picture, "-sample", "2x2")  # SOF0 at 4:2:0: Y 2x2, Cb 1x1, Cr 1x1
        sof, dht, sos = 0xC0, 0xC4, 0xDA
        cases = [
            ("progressive", cjpeg(picture, "-progressive"), "progressive frame"),
            ("arithmetic", cjpeg(picture, "-arithmetic"), "arithmetic-coded frame"),
            ("lossless", changed(frame, sof, 1, [0xC3]), "lossless frame"),
            ("hierarchical", changed(frame, sof, 1, [0xC5]), "hierarchical frame"),
            ("12-bit", changed(frame, sof, 4, [12]), "samples of other than 8 bits"),
            ("2 components", changed(frame, sof, 9, [2]), "neither 1 nor 3 components"),
            ("4 components", changed(frame, sof, 9, [4]), "neither 1 nor 3 components"),
            ("Y 3x1", changed(frame, sof, 11, [0x31]), "sampling factors other than ratios"),
            ("Y 4x2", changed(frame, sof, 11, [0x42]), "sampling factors other than ratios"),
            # The smallest picture of more than 8,847,360 pixels (4096 x 2160).
            ("2442x3623", changed(frame, sof, 5, [0x0E, 0x27, 0x09, 0x8A]),
             "frame size out of range: 2442 x 3623"),
            ("4097x16", changed(frame, sof, 5, [0x00, 0x10, 0x10, 0x01]),
             "frame size out of range: 4097 x 16"),
            # Two codes of length 1 use up the code space: no code of length 3 is left.
            ("no prefix code", changed(frame, dht, 5, [2, 0, 4]), "not a prefix code"),
            ("undefined table", changed(frame, sos, 6, [0x22]), "undefined Huffman table"),
            ("separate scans", cjpeg(picture, "-sample", "1x1", "-scans", scans),
             "components in separate scans"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                source = os.path.join(folder, "frame.jpg")
                output = os.path.join(folder, "out.bmp")
                with open(source, "wb") as file:
                    file.write(data)
                result = subprocess.run([KELJPEG, "decode", source, output],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("keljpeg: %s: %s" % (source, PREFIX)),
                                result.stderr)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    KELJPEG = sys.argv.pop(1)
    unittest.main()
