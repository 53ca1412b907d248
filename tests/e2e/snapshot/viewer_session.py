"""kelvano started as a user starts it, in a working folder and runtime folder of its own, fed
by camserver, under the X server of xvfb-run and the session bus of dbus-run-session. The
window is found and worked with xdotool, message boxes are read through the accessibility bus,
the window's picture is taken with ImageMagick's import."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

KELVANO = os.environ["KELVANO"]
CAMSERVER = os.environ["CAMSERVER"]
KELJPEG = os.environ["KELJPEG"]
PHOTOS = "/usr/share/backgrounds/mate/nature"
# The title of the window in the default mode, the named pipe: also every box's caption.
TITLE = "/n video"
BMP_HEADER_SIZE = 26
# The part header of the video stream: at least 64 bytes, the length from byte 62.
PART_HEADER_FIRST_READ = 64
LENGTH_POSITION = 62


def wait_until(condition, timeout=10.0):
    """The condition's first true value, or None when the time ran out."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.05)


def make_frame(folder, name, photo, width, height):
    """A frame of the layout the viewer decodes (4:2:2, standard tables), made by libjpeg-turbo
    from a photograph cut to the size."""
    path = os.path.join(folder, name)
    picture = subprocess.run(
        ["convert", "-define", "jpeg:size=%dx%d" % (2 * width, 2 * height),
         os.path.join(PHOTOS, photo), "-resize", "%dx%d^" % (width, height),
         "-gravity", "center", "-extent", "%dx%d" % (width, height), "ppm:-"],
        stdout=subprocess.PIPE, check=True).stdout
    subprocess.run(["cjpeg", "-sample", "2x1,1x1,1x1", "-quality", "90", "-outfile", path],
                   input=picture, check=True)
    return path


def read(path):
    with open(path, "rb") as file:
        return file.read()


def keljpeg(*arguments):
    return subprocess.run([KELJPEG, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def decoded_bitmap(folder, frame):
    """What keljpeg decode makes of a frame: a bitmap file like the Snapshot's."""
    path = os.path.join(folder, os.path.basename(frame) + ".bmp")
    result = keljpeg("decode", frame, path)
    assert result.returncode == 0, result.stderr
    return read(path)


def encoded_jpeg(folder, bitmap_path):
    """What keljpeg encode makes of a bitmap file."""
    path = os.path.join(folder, os.path.basename(bitmap_path) + ".jpg")
    result = keljpeg("encode", bitmap_path, path)
    assert result.returncode == 0, result.stderr
    return read(path)


def bitmap_rows(bitmap, width, height):
    """The pixels of a 24-bit bitmap file as red, green, blue rows, top row first."""
    pixels = bitmap[BMP_HEADER_SIZE:]
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(pixels[y * width * 3:(y + 1) * width * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows.append(bytes(row))
    return b"".join(rows)


def check_sanitizers(err):
    """A sanitizer's report fails the test even when everything else looked right."""
    for mark in ("ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer"):
        assert mark not in err, err


def xdotool(*arguments):
    result = subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    return result.stdout.decode().split()


def visible_windows():
    """The shown windows named with the title: the viewer's frame window and its boxes."""
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % TITLE)


def accessible_children(node):
    return [node.get_child_at_index(index) for index in range(node.get_child_count())]


def accessible_nodes(node, role):
    """Every node of that role below `node`, depth first."""
    found = []
    for child in accessible_children(node):
        if child.get_role() == role:
            found.append(child)
        found += accessible_nodes(child, role)
    return found


class Viewer:
    """One kelvano in folders of its own, and the camserver processes that feed it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kelvano-snapshot-")
        self.runtime = os.path.join(self.folder, "runtime")
        self.work = os.path.join(self.folder, "work")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(self.work)
        self.environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        self.servers = []
        self.process = None
        self.frame_window = None
        self.stderr_path = os.path.join(self.folder, "kelvano.stderr")

    def path(self, name):
        return os.path.join(self.work, name)

    def write_script(self, text):
        with open(self.path("kelvano.cmd"), "w") as file:
            file.write(text)

    def serve(self, *frames, fps=10, count=None, faults=()):
        """camserver sending these frame files in a loop on the video pipe."""
        command = [CAMSERVER, "--frames", *frames, "--fps", str(fps), "--no-audio", "--no-http",
                   *faults]
        if count is not None:
            command += ["--count", str(count)]
        server = subprocess.Popen(command, env=self.environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        line = server.stdout.readline().decode()
        assert line.startswith("camserver: video pipe "), line + server.stderr.read().decode()
        server.video_pipe = line[len("camserver: video pipe "):].split(";")[0]
        self.servers.append(server)
        return server

    def damaged_frame(self, frame):
        """The frame as camserver --corrupt damages it: the second frame of a connection."""
        server = self.serve(frame, fps=50, faults=("--corrupt",))
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.settimeout(10)
            connection.connect(server.video_pipe)
            with connection.makefile("rb") as stream:
                for _ in range(2):
                    header = stream.read(PART_HEADER_FIRST_READ)
                    while not header.endswith(b"\r\n\r\n"):
                        header += stream.read(1)
                    data = stream.read(int(header[LENGTH_POSITION:].split(b"\r")[0]))
        self.end_server(server)
        path = os.path.join(self.folder, "damaged-" + os.path.basename(frame))
        with open(path, "wb") as file:
            file.write(data)
        return path

    def end_server(self, server, interrupt=True):
        if interrupt and server.poll() is None:
            server.send_signal(signal.SIGINT)
        _, err = server.communicate(timeout=20)
        check_sanitizers(err.decode())

    def start(self):
        with open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([KELVANO], cwd=self.work, env=self.environment,
                                            stdout=subprocess.DEVNULL, stderr=err)

    def wait_for_window(self):
        windows = wait_until(visible_windows, timeout=20)
        assert windows, "kelvano showed no window"
        self.frame_window = windows[0]
        return self.frame_window

    def choose(self, letter):
        """A menu command by its mnemonic, as a user at the keyboard chooses it."""
        xdotool("windowfocus", "--sync", self.frame_window)
        xdotool("key", "alt+" + letter)

    def boxes(self):
        return [window for window in visible_windows() if window != self.frame_window]

    def wait_for_box(self):
        boxes = wait_until(self.boxes, timeout=20)
        assert boxes, "no message box was shown"
        assert len(boxes) == 1, boxes
        return boxes[0]

    def accessible_alerts(self):
        """kelvano's open message boxes on the accessibility bus."""
        desktop = Atspi.get_desktop(0)
        applications = [application for application in accessible_children(desktop)
                        if application.get_name() == "kelvano"]
        return [alert for application in applications
                for alert in accessible_nodes(application, Atspi.Role.ALERT)]

    def box_contents(self):
        """The texts and the buttons of the one open message box."""
        alerts = wait_until(self.accessible_alerts)
        assert alerts and len(alerts) == 1, alerts
        texts = [label.get_name() for label in accessible_nodes(alerts[0], Atspi.Role.LABEL)]
        buttons = accessible_nodes(alerts[0], Atspi.Role.PUSH_BUTTON)
        return [text for text in texts if text], buttons

    def press(self, button):
        """A click on a box's button, as the accessibility bus does it for a user."""
        assert button.get_action_iface().do_action(0)
        assert wait_until(lambda: not self.boxes()), "the box stayed open"

    def wait_for_file(self, name, size, timeout=20):
        """The file once it has reached this size."""
        path = self.path(name)
        ready = wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == size,
                           timeout)
        assert ready, "%s never reached %d bytes" % (name, size)
        return read(path)

    def pass_testshot(self, frame):
        """Chooses Testshot and waits for it: the receiver is then past everything it was doing
        when the command was chosen. All frames served must be this one."""
        raw = self.wait_for_file_after(lambda: self.choose("t"), "kelvano.raw", read(frame))
        os.remove(self.path("kelvano.raw"))
        return raw

    def wait_for_file_after(self, action, name, content):
        action()
        data = self.wait_for_file(name, len(content))
        assert data == content, "%s does not hold what was expected" % name
        return data

    def screenshot(self, width, height):
        """The picture in the client area (below the menu bar) as red, green, blue rows."""
        window = self.frame_window
        shot = subprocess.run(["import", "-window", window, "-depth", "8", "rgb:-"],
                              stdout=subprocess.PIPE, check=True).stdout
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  stdout=subprocess.PIPE, check=True).stdout.decode()
        fields = dict(line.split("=") for line in geometry.split())
        assert int(fields["WIDTH"]) == width, geometry
        return shot[-width * height * 3:]

    def close(self):
        """Ends kelvano and the servers; a sanitizer report on kelvano's error output fails."""
        if self.process is not None:
            if self.process.poll() is None:
                self.process.terminate()
            self.process.wait(timeout=20)
            check_sanitizers(self.stderr())
        for server in self.servers:
            if server.poll() is None:
                server.kill()
            server.wait()
            server.stdout.close()
            server.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as file:
            return file.read()
