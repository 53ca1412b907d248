"""Frames for the decoder's end-to-end tests, made at test time with libjpeg-turbo's cjpeg
from photographs (Debian's mate-backgrounds) and from synthetic pictures."""

import os
import subprocess

PHOTOGRAPHS = "/usr/share/backgrounds/mate/nature"


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    assert fields[0] == b"P6" and fields[3] == b"255", "binary 8-bit PPM expected"
    width, height = int(fields[1]), int(fields[2])
    start = position + 1
    return width, height, data[start:start + 3 * width * height]


def write_ppm(width, height, rgb):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb)


def photograph(name, width, height, scale="1/1"):
    """The centre width x height of a photograph, scaled down by djpeg first."""
    path = os.path.join(PHOTOGRAPHS, name)
    ppm = subprocess.run(["djpeg", "-scale", scale, "-ppm", path], check=True,
                         capture_output=True).stdout
    full_width, full_height, rgb = read_ppm(ppm)
    assert full_width >= width and full_height >= height, (name, full_width, full_height)
    left, top = (full_width - width) // 2, (full_height - height) // 2
    rows = [rgb[3 * ((top + y) * full_width + left):3 * ((top + y) * full_width + left + width)]
            for y in range(height)]
    return write_ppm(width, height, b"".join(rows))


def synthetic(width, height):
    """Gradients, saturated colour bars and hard edges: the cases near the ends of the range."""
    rgb = bytearray()
    bars = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255),
            (255, 255, 255), (0, 0, 0)]
    for y in range(height):
        for x in range(width):
            if y < height // 3:
                rgb += bytes(bars[x * len(bars) // width])
            elif y < 2 * height // 3:
                rgb += bytes((x * 255 // max(1, width - 1), y * 255 // max(1, height - 1),
                              (x + y) * 255 // max(1, width + height - 2)))
            else:
                on = ((x // 3) + (y // 2)) % 2 == 0
                rgb += bytes((250, 250, 250) if on else (5, 40, 90))
    return write_ppm(width, height, rgb)


def compress(ppm, quality, restart=None):
    """A 4:2:2 baseline frame with the standard tables, as a camera would send it."""
    command = ["cjpeg", "-sample", "2x1,1x1,1x1", "-quality", str(quality)]
    if restart:
        command += ["-restart", restart]
    return subprocess.run(command, input=ppm, check=True, capture_output=True).stdout


DHT = 0xC4
DQT = 0xDB


def without_segments(frame, marker_to_drop):
    """The frame with every header segment of one kind (DHT, DQT) taken out."""
    out = bytearray(frame[:2])
    position = 2
    while True:
        marker = frame[position + 1]
        length = int.from_bytes(frame[position + 2:position + 4], "big")
        if marker == 0xDA:
            out += frame[position:]
            return bytes(out)
        if marker != marker_to_drop:
            out += frame[position:position + 2 + length]
        position += 2 + length


def bitmap_pixels(data):
    """The pixel bytes of a BMP file (bottom row first, B G R), whichever header it has."""
    assert data[:2] == b"BM"
    offset = int.from_bytes(data[10:14], "little")
    return data[offset:]
