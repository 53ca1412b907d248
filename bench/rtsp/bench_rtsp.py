"""The RTSP camera's delay and cost, the viewer beside mpv and ffplay, in one run on the same
stream.

GStreamer's RTSP server (through Python) streams 1920 x 1080 at 30 pictures a second as H.264
(x264, zero latency) on the loopback. Each picture carries, as black and white blocks along its
top, the moment it was made (CLOCK_MONOTONIC, in microseconds). Each player in turn shows the
stream on an Xvfb display for a while; the top of its window is read over and over, and the
first time a picture's moment is seen gives its delay from making to painting. A player's CPU
time over the run, divided by the pictures seen, gives its cost per shown picture.

mpv runs with its low-latency profile, untimed, on its X11 output; ffplay without buffering,
with low delay and frame dropping. Prints figures; asserts nothing. Run as: bench_rtsp.py KELVANO
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402
from Xlib import X, display  # noqa: E402

WIDTH, HEIGHT, RATE = 1920, 1080, 30
BITS, BLOCK_WIDTH, BLOCK_HEIGHT = 64, 24, 16
SECONDS = float(os.environ.get("BENCH_SECONDS", "10"))


def stamp_bits(moment):
    """48 bits of the moment and a 16-bit check, most significant first."""
    value = (moment & (1 << 48) - 1) << 16 | moment % 65521
    return [value >> (BITS - 1 - index) & 1 for index in range(BITS)]


def read_stamp(bits):
    value = 0
    for bit in bits:
        value = value << 1 | bit
    moment, check = value >> 16, value & 0xFFFF
    return moment if moment % 65521 == check else None


class StampedSource:
    """I420 pictures of a grey ramp with the moment of making in the top rows."""

    def __init__(self):
        luma = bytes((x * 255 // WIDTH) & 0xFF for x in range(WIDTH)) * HEIGHT
        self.picture = bytearray(luma + bytes([128]) * (WIDTH * HEIGHT // 2))
        self.count = 0

    def next_buffer(self):
        moment = time.monotonic_ns() // 1000
        rows = bytearray()
        for bit in stamp_bits(moment):
            rows += bytes([235 if bit else 16]) * BLOCK_WIDTH
        rows += bytes([16]) * (WIDTH - len(rows))
        for row in range(BLOCK_HEIGHT):
            self.picture[row * WIDTH:(row + 1) * WIDTH] = rows
        buffer = Gst.Buffer.new_wrapped(bytes(self.picture))
        buffer.pts = self.count * Gst.SECOND // RATE
        buffer.duration = Gst.SECOND // RATE
        self.count += 1
        return buffer


def start_server(port):
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_service(str(port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(
        "( appsrc name=source is-live=true format=time caps=video/x-raw,format=I420,"
        "width=%d,height=%d,framerate=%d/1 ! x264enc tune=zerolatency speed-preset=ultrafast "
        "bitrate=8000 key-int-max=30 ! rtph264pay name=pay0 pt=96 )" % (WIDTH, HEIGHT, RATE))
    factory.set_shared(True)

    def configure(_, media):
        source = media.get_element().get_child_by_name("source")
        pictures = StampedSource()

        def push():
            source.emit("push-buffer", pictures.next_buffer())
            return True
        GLib.timeout_add(1000 // RATE, push)
    factory.connect("media-configure", configure)
    server.get_mount_points().add_factory("/cam", factory)
    server.attach(None)
    threading.Thread(target=GLib.MainLoop().run, daemon=True).start()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def find_window(connection, name):
    def search(window):
        for child in window.query_tree().children:
            if child.get_wm_name() == name:
                return child
            found = search(child)
            if found is not None:
                return found
        return None
    return search(connection.screen().root)


def measure(command, window_name, environment):
    """Delays of the pictures seen (ms) and the CPU seconds of the player per picture seen."""
    player = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    connection = display.Display()
    try:
        deadline = time.monotonic() + 30
        window = None
        while window is None and time.monotonic() < deadline:
            window = find_window(connection, window_name)
            time.sleep(0.1)
        if window is None:
            return None
        delays, seen = [], set()
        time.sleep(2)  # past the first key picture
        start_cpu, end = cpu_seconds(player.pid), time.monotonic() + SECONDS
        while time.monotonic() < end:
            height = window.get_geometry().height
            strip = window.get_image(0, height - HEIGHT, BITS * BLOCK_WIDTH, 1, X.ZPixmap,
                                     0xFFFFFFFF).data
            now = time.monotonic_ns() // 1000
            bits = [1 if strip[(index * BLOCK_WIDTH + BLOCK_WIDTH // 2) * 4 + 1] > 128 else 0
                    for index in range(BITS)]
            moment = read_stamp(bits)
            if moment is not None and moment not in seen:
                seen.add(moment)
                delays.append((now - moment) / 1000)
            time.sleep(0.002)
        cost = (cpu_seconds(player.pid) - start_cpu) / max(len(seen), 1)
        return delays, cost
    finally:
        connection.close()
        player.kill()
        player.wait()


def report(name, result):
    if result is None or not result[0]:
        print("%-8s no picture seen" % name)
        return None
    delays, cost = result
    delays.sort()
    median = statistics.median(delays)
    p99 = delays[min(len(delays) - 1, int(len(delays) * 0.99))]
    print("%-8s delay median %6.1f ms  p99 %6.1f ms  pictures seen %4d  CPU %5.1f ms a picture"
          % (name, median, p99, len(delays), cost * 1000))
    return median, cost


def main():
    kelvano = sys.argv[1]
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    start_server(port)
    url = "rtsp://127.0.0.1:%d/cam" % port
    folder = tempfile.mkdtemp(prefix="bench-rtsp-")
    environment = dict(os.environ, XDG_RUNTIME_DIR=folder, HOME=folder)
    print("RTSP H.264 %dx%d at %d pictures a second on the loopback, %g s each:"
          % (WIDTH, HEIGHT, RATE, SECONDS))
    ours = report("kelvano", measure([kelvano, url], "/h video 127.0.0.1:%d/cam" % port,
                                     environment))
    peer = report("mpv", measure(["mpv", "--profile=low-latency", "--untimed", "--vo=x11",
                                  "--no-audio", "--no-osc", "--osd-level=0", "--geometry=0:0",
                                  "--title=mpv-bench", "--rtsp-transport=tcp", url],
                                 "mpv-bench", environment))
    other = report("ffplay", measure(["ffplay", "-loglevel", "quiet", "-fflags", "nobuffer",
                                      "-flags", "low_delay", "-framedrop", "-an",
                                      "-rtsp_transport", "tcp", "-left", "0", "-top", "0",
                                      "-window_title", "ffplay-bench", url],
                                     "ffplay-bench", environment))
    for name, result in (("mpv", peer), ("ffplay", other)):
        if ours and result:
            print("kelvano / %s: delay %.2f, CPU a picture %.2f"
                  % (name, ours[0] / result[0], ours[1] / result[1]))


main()
