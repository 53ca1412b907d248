"""kelvano end to end on a video pipe that the test serves itself: a viewer that has fallen
behind shows the newest whole frame that has arrived, and decodes none of the older ones.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_skipping.py GROUP
"""
import os
import signal
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "os2"))
from gtk_programs import own_lines  # noqa: E402
from test_kelvano import (PATIENCE, ViewerTest, close_window, find_windows,  # noqa: E402
                          part, run_test_group, screenshot, wait_for)

TITLE = "/n video"


def without_height(jpeg):
    """The frame with a height of 0 in its frame header: whole, from FF D8 to FF D9, but the
    decoder refuses it, and the viewer tells that on standard error."""
    at = jpeg.index(b"\xff\xc0")
    return jpeg[:at + 5] + b"\x00\x00" + jpeg[at + 7:]


class SkipToNewest(ViewerTest):
    def serve_pipe(self):
        """The camera server's video pipe, a Unix-domain socket in the runtime folder."""
        folder = os.path.join(self.folder, "PIPE", "Tepora")
        os.makedirs(folder, mode=0o700)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(folder, "Video"))
        listener.listen(1)
        listener.settimeout(PATIENCE)
        return listener

    def told(self, viewer):
        """The viewer's own lines on standard error so far."""
        text = viewer.stderr.read() or b""
        self.stderr_text += text.decode()
        return own_lines(self.stderr_text).splitlines()

    def test_frames_waiting_behind_a_newer_whole_frame_are_not_decoded(self):
        first = self.frame("first.jpg", "Garden.jpg", 320, 240)
        newest = self.frame("newest.jpg", "Storm.jpg", 320, 240)
        tiny = self.frame("tiny.jpg", "Garden.jpg", 16, 8)
        first_bytes, newest_bytes, tiny_bytes = (open(path, "rb").read()
                                                 for path in (first, newest, tiny))
        refused = part(without_height(tiny_bytes))
        listener = self.serve_pipe()
        viewer = self.start_kelvano()
        os.set_blocking(viewer.stderr.fileno(), False)
        self.stderr_text = ""
        pipe, _ = listener.accept()
        self.addCleanup(pipe.close)
        pipe.sendall(part(first_bytes))
        window = wait_for(lambda: find_windows(TITLE), "the window")[0]
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(first), "the first picture")

        # The viewer falls behind: while it is stopped, ten frames that it would refuse and
        # then a good one arrive, all of them in the pipe (far less than it holds) when it
        # goes on.
        viewer.send_signal(signal.SIGSTOP)
        try:
            pipe.sendall(refused * 10 + part(newest_bytes))
        finally:
            viewer.send_signal(signal.SIGCONT)
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(newest),
                 "the newest picture")
        self.assertEqual(self.told(viewer), [], "a frame skipped was decoded")

        # A refused frame with nothing newer behind it is decoded, and told.
        pipe.sendall(refused)
        wait_for(lambda: any("frame not shown" in line for line in self.told(viewer)),
                 "the refused frame told")
        pipe.sendall(part(first_bytes))
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(first),
                 "the first picture again")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        self.assertEqual(len(self.told(viewer)), 1, self.stderr_text)


if __name__ == "__main__":
    run_test_group(globals())
