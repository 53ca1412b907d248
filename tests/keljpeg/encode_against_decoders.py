#!/usr/bin/python3
"""keljpeg encode, checked by decoders we did not write.

Every picture is written as a BMP file, encoded with `keljpeg encode`, and decoded again by
libjpeg-turbo's djpeg (which must not warn) and by `keljpeg decode`. Both results must lie within
a stated PSNR of the original, and within 0.5 dB of what libjpeg-turbo's own cjpeg reaches with
the same quantisation tables and 4:2:2 sampling. Then the command's refusals and its handling of
an existing output file.

Usage: encode_against_decoders.py KELJPEG
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

import jpeg_frames

KELJPEG = sys.argv[1]

LUMA_TABLE = """8 10 10 10 11 13 15 18 10 14 14 14 14 14 14 15 10 14 14 15 17 19 22 26
10 14 15 16 18 21 24 28 11 14 17 18 20 22 26 30 13 14 19 21 22 26 29 34
15 14 22 24 26 29 33 38 18 15 26 28 30 34 38 42"""
CHROMA_TABLE = "12 20 30 40 84 84 84 84 20 32 42 54 84 84 84 84 30 42 56 66 84 84 84 84 " \
               "40 54 66 84 84 84 84 84 " + "84 " * 32

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run(*command):
    return subprocess.run(command, capture_output=True)


# Pictures are kept as (width, height, rows of RGB bytes top row first).

def ppm_bytes(width, height, rgb):
    return b"P6\n%d %d\n255\n" % (width, height) + rgb



def bgr_rows_bottom_up(width, height, rgb):
    rows = []
    for y in reversed(range(height)):
        row = bytearray(rgb[y * width * 3:(y + 1) * width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows.append(bytes(row))
    return rows


def core_bmp(width, height, rgb):
    """The bitmap file a Snapshot writes: 14 + 12 header bytes, bottom row first, rows padded to
    four bytes (which a multiple of 4 pixels needs not)."""
    padding = b"\0" * (-3 * width % 4)
    pixels = b"".join(row + padding for row in bgr_rows_bottom_up(width, height, rgb))
    return (b"BM" + struct.pack("<IHHI", 26 + len(pixels), 0, 0, 26) +
            struct.pack("<IHHHH", 12, width, height, 1, 24) + pixels)


def info_bmp(width, height, rgb, top_down=False, bits=24):
    """The common 40-byte header, rows padded to four bytes."""
    rows = bgr_rows_bottom_up(width, height, rgb)
    if top_down:
        rows.reverse()
    padding = b"\0" * (-len(rows[0]) % 4) if rows else b""
    pixels = b"".join(row + padding for row in rows)
    return (b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                        len(pixels), 2835, 2835, 0, 0) + pixels)


def photograph(name, width, height, scale):
    """The centre of one of mate-backgrounds' photographs, decoded by djpeg at 1/scale."""
    return jpeg_frames.read_ppm(jpeg_frames.photograph(name, width, height, "1/%d" % scale))


def noise(width, height, seed):
    return width, height, random.Random(seed).randbytes(width * height * 3)


def bands(width, height, colours):
    """Vertical bands of flat colour, each a whole number of MCUs wide."""
    band = width // len(colours)
    row = b"".join(bytes(colour) * band for colour in colours)
    return width, height, row * height


def pixel_pattern(width, height, colours):
    """Neighbouring pixels in different saturated colours, the hardest case for 4:2:2."""
    row_of = lambda y: b"".join(bytes(colours[(x + y) % len(colours)]) for x in range(width))
    return width, height, b"".join(row_of(y) for y in range(height))


def gradient(width, height):
    rgb = bytearray()
    for y in range(height):
        for x in range(width):
            rgb += bytes((x * 255 // (width - 1), y * 255 // (height - 1), (x + y) % 256))
    return width, height, bytes(rgb)


def psnr(original, decoded):
    result = run("compare", "-metric", "PSNR", original, decoded, "null:")
    text = result.stderr.decode().split()[0]
    return float("inf") if text == "inf" else float(text)


SATURATED = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
             (255, 0, 255), (0, 0, 0), (255, 255, 255)]

# name, picture, header (core, info, or info with the top row first), the PSNR that djpeg's and
# keljpeg's decodes must reach. djpeg smooths the chroma as it upsamples it, which blurs the
# edges between saturated bands; keljpeg repeats each chroma sample. Pixel-sized patterns of saturated colours lose most of their chroma to the
# 4:2:2 sampling whatever the encoder, as cjpeg's figure shows.
CASES = [
    ("photograph 1920x1080", lambda: photograph("Blinds.jpg", 1920, 1080, 1), "core", 35.5, 35.5),
    ("photograph 640x480", lambda: photograph("LadyBird.jpg", 640, 480, 2), "info", 36.5, 36.5),
    ("noise 1920x1080", lambda: noise(1920, 1080, 1), "core", 12.5, 12.5),
    ("flat colours 128x32", lambda: bands(128, 32, SATURATED), "info", 22.5, 50.0),
    ("saturated pixels 128x64", lambda: pixel_pattern(128, 64, SATURATED), "info", 7.0, 7.0),
    ("gradient 4096x504", lambda: gradient(4096, 504), "core", 32.5, 32.5),
    ("grey 16x8", lambda: bands(16, 8, [(128, 128, 128)]), "core", 50.0, 50.0),
    # Sizes that end inside an MCU: rows with fill bytes, the last column and row repeated.
    ("photograph 642x482", lambda: photograph("LadyBird.jpg", 642, 482, 2), "info", 36.5, 36.5),
    ("photograph 1366x767", lambda: photograph("Blinds.jpg", 1366, 767, 1), "core", 35.5, 35.5),
    ("gradient 17x9", lambda: gradient(17, 9), "core", 30.0, 30.0),
    ("gradient 33x7 top-down", lambda: gradient(33, 7), "top-down", 30.0, 30.0),
    ("grey 1x1", lambda: bands(1, 1, [(90, 90, 90)]), "info", 50.0, 50.0),
]


def encode_and_decode(folder, name, picture, header, djpeg_bound, keljpeg_bound):
    width, height, rgb = picture
    stem = os.path.join(folder, re.sub(r"\W+", "_", name))
    original = stem + ".ppm"
    open(original, "wb").write(ppm_bytes(width, height, rgb))
    bmp = stem + ".bmp"
    open(bmp, "wb").write(core_bmp(*picture) if header == "core" else
                          info_bmp(*picture, top_down=header == "top-down"))

    encoded = run(KELJPEG, "encode", bmp, stem + ".jpg")
    check(encoded.returncode == 0 and encoded.stderr == b"",
          "%s: keljpeg encode: %d %s" % (name, encoded.returncode, encoded.stderr.decode()))
    djpeg = run("djpeg", "-ppm", "-outfile", stem + ".djpeg.ppm", stem + ".jpg")
    check(djpeg.returncode == 0 and djpeg.stderr == b"",
          "%s: djpeg: %d %s" % (name, djpeg.returncode, djpeg.stderr.decode()))
    check(jpeg_frames.read_ppm(open(stem + ".djpeg.ppm", "rb").read())[:2] == (width, height),
          "%s: djpeg decodes another size" % name)
    decoded = run(KELJPEG, "decode", stem + ".jpg", stem + ".keljpeg.bmp")
    check(decoded.returncode == 0, "%s: keljpeg decode: %s" % (name, decoded.stderr.decode()))

    tables = stem + ".tables"
    open(tables, "w").write(LUMA_TABLE + "\n" + CHROMA_TABLE + "\n")
    run("cjpeg", "-sample", "2x1,1x1,1x1", "-qtables", tables, "-qslots", "0,1,1", "-outfile",
        stem + ".cjpeg.jpg", original)
    run("djpeg", "-ppm", "-outfile", stem + ".cjpeg.ppm", stem + ".cjpeg.jpg")

    ours_djpeg = psnr(original, stem + ".djpeg.ppm")
    ours_keljpeg = psnr(original, stem + ".keljpeg.bmp")
    reference = psnr(original, stem + ".cjpeg.ppm")
    size = os.path.getsize(stem + ".jpg")
    print("%-24s %8d bytes  PSNR: djpeg %6.2f dB (bound %4.1f)  keljpeg decode %6.2f dB "
          "(bound %4.1f)  cjpeg with the same tables, djpeg %6.2f dB" %
          (name, size, ours_djpeg, djpeg_bound, ours_keljpeg, keljpeg_bound, reference))
    check(ours_djpeg >= djpeg_bound,
          "%s: djpeg PSNR %.2f dB below %.1f dB" % (name, ours_djpeg, djpeg_bound))
    check(ours_keljpeg >= keljpeg_bound,
          "%s: keljpeg decode PSNR %.2f dB below %.1f dB" % (name, ours_keljpeg, keljpeg_bound))
    check(ours_djpeg >= reference - 0.5,
          "%s: %.2f dB, more than 0.5 dB below cjpeg's %.2f dB" % (name, ours_djpeg, reference))


def expect_refusal(folder, name, bmp_bytes, text, status=1, arguments=None):
    bmp = os.path.join(folder, "refused.bmp")
    output = os.path.join(folder, "refused.jpg")
    files_before = os.listdir(folder)
    if bmp_bytes is not None:
        open(bmp, "wb").write(bmp_bytes)
    previous = b"an earlier picture"
    open(output, "wb").write(previous)
    result = run(KELJPEG, "encode", *(arguments or [bmp, output]))
    lines = result.stderr.decode().splitlines()
    check(result.returncode == status, "%s: exit status %d" % (name, result.returncode))
    check(len(lines) == 1 and text in lines[0],
          "%s: message %r, wanted one line with %r" % (name, lines, text))
    check(open(output, "rb").read() == previous, "%s: the existing output file changed" % name)
    check(sorted(os.listdir(folder)) == sorted(files_before + ["refused.jpg"] +
                                               (["refused.bmp"] if bmp_bytes else [])),
          "%s: files left behind: %s" % (name, sorted(os.listdir(folder))))
    for leftover in (bmp, output):
        if os.path.exists(leftover):
            os.unlink(leftover)


def refusals(folder):
    grey = lambda width, height: bands(width, height, [(90, 90, 90)])
    header_only = info_bmp(*grey(16, 8))[:54]
    sized = lambda width, height: header_only[:18] + struct.pack("<ii", width, height) + \
        header_only[26:]
    for width, height, text in [(4096, 2161, "more than 8847360 pixels (4096 x 2160)"),
                                (3841, 2304, "more than 8847360 pixels (4096 x 2160)"),
                                (4097, 8, "wider than 4096 pixels"),
                                (4097, 2160, "wider than 4096 pixels"),
                                (16, 65536, "higher than 65535 rows"),
                                (1, 129600, "higher than 65535 rows"),
                                (0, 8, "the picture has no pixels")]:
        expect_refusal(folder, "%d x %d" % (width, height), sized(width, height),
                       "%d x %d pixels: %s" % (width, height, text))
    expect_refusal(folder, "32 bits per pixel", info_bmp(16, 8, b"\0" * 512, bits=32),
                   "not an uncompressed 24-bit BMP file")
    expect_refusal(folder, "text file", b"hello, world\n" * 10, "not a BMP file")
    expect_refusal(folder, "cut short", info_bmp(*grey(32, 16))[:1000],
                   "the file ends inside its pixels")
    expect_refusal(folder, "missing file", None, "No such file or directory")
    expect_refusal(folder, "one argument", None, "usage:", status=2,
                   arguments=[os.path.join(folder, "refused.bmp")])
    bmp = os.path.join(folder, "good.bmp")
    open(bmp, "wb").write(core_bmp(*grey(16, 8)))
    expect_refusal(folder, "no such output folder", None, "No such file or directory",
                   arguments=[bmp, os.path.join(folder, "missing", "refused.jpg")])


def largest_pictures(folder):
    """The camera sizes up to the encoder's limit of 8,847,360 pixels: 3840 x 2160 and
    4096 x 2160, read by djpeg at their size, within 0.5 dB of cjpeg with the same tables."""
    for width, height in [(3840, 2160), (4096, 2160)]:
        # A gradient across the row with stripes, shifted by a pixel from row to row.
        row = b"".join(bytes((x % width * 255 // width, 255 - x % width * 255 // width,
                              200 if x % 64 < 8 else 40)) for x in range(2 * width))
        rgb = b"".join(row[3 * (y % width):3 * (y % width + width)] for y in range(height))
        name = "%d x %d" % (width, height)
        stem = os.path.join(folder, "largest")
        open(stem + ".ppm", "wb").write(ppm_bytes(width, height, rgb))
        open(stem + ".bmp", "wb").write(core_bmp(width, height, rgb))
        encoded = run(KELJPEG, "encode", stem + ".bmp", stem + ".jpg")
        check(encoded.returncode == 0 and encoded.stderr == b"",
              "%s: keljpeg encode: %s" % (name, encoded.stderr.decode()))
        djpeg = run("djpeg", "-ppm", "-outfile", stem + ".djpeg.ppm", stem + ".jpg")
        check(djpeg.returncode == 0 and djpeg.stderr == b"",
              "%s: djpeg: %s" % (name, djpeg.stderr.decode()))
        if djpeg.returncode != 0:
            continue
        check(jpeg_frames.read_ppm(open(stem + ".djpeg.ppm", "rb").read())[:2] == (width, height),
              "%s: djpeg decodes another size" % name)
        open(stem + ".tables", "w").write(LUMA_TABLE + "\n" + CHROMA_TABLE + "\n")
        run("cjpeg", "-sample", "2x1,1x1,1x1", "-qtables", stem + ".tables", "-qslots", "0,1,1",
            "-outfile", stem + ".cjpeg.jpg", stem + ".ppm")
        run("djpeg", "-ppm", "-outfile", stem + ".cjpeg.ppm", stem + ".cjpeg.jpg")
        quality = psnr(stem + ".ppm", stem + ".djpeg.ppm")
        reference = psnr(stem + ".ppm", stem + ".cjpeg.ppm")
        print("%s: %d bytes, PSNR after djpeg %.2f dB, cjpeg with the same tables %.2f dB" %
              (name, os.path.getsize(stem + ".jpg"), quality, reference))
        check(quality >= reference - 0.5,
              "%s: %.2f dB, more than 0.5 dB below cjpeg's %.2f dB" % (name, quality, reference))
        for extension in ("ppm", "bmp", "jpg", "djpeg.ppm", "tables", "cjpeg.jpg", "cjpeg.ppm"):
            os.unlink(stem + "." + extension)


def tallest_pictures(folder):
    """Near the frame header's limit of 65535 rows: 16 x 65528, which FFmpeg reads at its size,
    and 16 x 65500, the most that libjpeg-turbo's djpeg reads; keljpeg decode reads both."""
    for height, decoder in [(65528, ["ffmpeg", "-v", "error", "-i", "IN", "-f", "image2pipe",
                                     "-vcodec", "ppm", "-"]),
                            (65500, ["djpeg", "-ppm", "IN"])]:
        width = 16
        rgb = b"".join(bytes((64 + 4 * x, y % 256, y // 256))
                       for y in range(height) for x in range(width))
        name = "16 x %d" % height
        bmp, jpeg = (os.path.join(folder, "tall." + extension) for extension in ("bmp", "jpg"))
        open(bmp, "wb").write(info_bmp(width, height, rgb))
        encoded = run(KELJPEG, "encode", bmp, jpeg)
        check(encoded.returncode == 0, "%s: keljpeg encode: %s" % (name, encoded.stderr.decode()))
        result = run(*[jpeg if argument == "IN" else argument for argument in decoder])
        check(result.returncode == 0 and result.stderr == b"",
              "%s: %s: %s" % (name, decoder[0], result.stderr.decode()))
        if result.returncode != 0:
            continue
        decoded_width, decoded_height, decoded = jpeg_frames.read_ppm(result.stdout)
        check((decoded_width, decoded_height) == (width, height),
              "%s: %s decodes %d x %d" % (name, decoder[0], decoded_width, decoded_height))
        if len(decoded) == len(rgb):
            error = sum(abs(a - b) for a, b in zip(decoded, rgb)) / len(rgb)
            print("%s gradient: mean absolute difference after %s %.2f" %
                  (name, decoder[0], error))
            check(error < 3.0, "%s: mean difference %.2f" % (name, error))
        ours = run(KELJPEG, "decode", jpeg, bmp)
        check(ours.returncode == 0 and open(bmp, "rb").read(22)[18:] ==
              struct.pack("<HH", width, height), "%s: keljpeg decode: %s" %
              (name, ours.stderr.decode()))


def output_file_handling(folder):
    picture = photograph("LadyBird.jpg", 320, 240, 4)
    bottom_up = os.path.join(folder, "scene.bmp")
    top_down = os.path.join(folder, "scene-top-down.bmp")
    open(bottom_up, "wb").write(info_bmp(*picture))
    open(top_down, "wb").write(info_bmp(*picture, top_down=True))
    first, second, third = (os.path.join(folder, name) for name in ("1.jpg", "2.jpg", "3.jpg"))
    run(KELJPEG, "encode", bottom_up, first)
    run(KELJPEG, "encode", bottom_up, second)
    check(open(first, "rb").read() == open(second, "rb").read(),
          "two encodings of one picture differ")
    open(third, "wb").write(b"\x55" * 1000000)
    result = run(KELJPEG, "encode", top_down, third)
    check(result.returncode == 0, "top-down file: %s" % result.stderr.decode())
    check(open(third, "rb").read() == open(first, "rb").read(),
          "an existing file was not replaced and cut, or a top-down file coded otherwise")


def main():
    with tempfile.TemporaryDirectory() as folder:
        for name, make, header, djpeg_bound, keljpeg_bound in CASES:
            encode_and_decode(folder, name, make(), header, djpeg_bound, keljpeg_bound)
        refusals(folder)
        largest_pictures(folder)
        tallest_pictures(folder)
        output_file_handling(folder)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
