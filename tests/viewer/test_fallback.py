"""Frames of the layouts the viewer's own decoder does not take, end to end: shown as
libjpeg-turbo's djpeg decodes them, over the pipe from camserver and over HTTP from FFmpeg's
server; a frame that no decoder takes is told once on standard error.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_fallback.py GROUP
"""
import os
import subprocess

from test_kelvano import (PATIENCE, PHOTOS, ViewerTest, close_window, free_port, output,
                          own_lines, part, read_bitmap, read_ppm, run_test_group, screenshot,
                          wait_for)


def djpeg(jpeg):
    return read_ppm(output("djpeg", "-rgb", "-ppm", jpeg))


class Fallback(ViewerTest):
    def close_and_read_errors(self, process, window):
        """Standard error of the viewer, which has ended with exit code 0."""
        close_window(window)
        self.assertEqual(process.wait(PATIENCE), 0)
        return own_lines(process.stderr.read().decode())

    def progressive(self, name, width, height):
        """A photograph at width x height, progressive 4:2:0 as cjpeg writes it."""
        path = os.path.join(self.folder, name)
        pixels = output("convert", os.path.join(PHOTOS, "Aqua.jpg"), "-resize",
                        "%dx%d!" % (width, height), "ppm:-")
        with open(path, "wb") as jpeg:
            jpeg.write(subprocess.run(["cjpeg", "-progressive", "-quality", "90"], input=pixels,
                                      check=True, capture_output=True).stdout)
        return path

    def test_a_progressive_frame_over_the_pipe_is_shown_and_saved_as_djpeg_decodes_it(self):
        jpeg = self.progressive("progressive.jpg", 320, 240)
        viewer = self.start_kelvano()
        self.start_camserver("--no-http", "--frames", jpeg, "--fps", "10")
        window = self.window("/n video")
        self.assert_fits_picture(window, 320, 240)
        picture = djpeg(jpeg)
        wait_for(lambda: screenshot(window).bottom(240) == picture, "djpeg's picture")

        output("xdotool", "windowfocus", "--sync", str(window))
        output("xdotool", "key", "alt+t")
        raw = os.path.join(self.folder, "kelvano.raw")
        sent = open(jpeg, "rb").read()
        wait_for(lambda: os.path.exists(raw) and open(raw, "rb").read() == sent,
                 "kelvano.raw with the frame's bytes")
        output("xdotool", "key", "alt+s")
        bitmap = os.path.join(self.folder, "kelvano.bmp")
        wait_for(lambda: os.path.exists(bitmap) and os.path.getsize(bitmap) == 26 + 3 * 320 * 240
                 and read_bitmap(bitmap) == picture, "kelvano.bmp with djpeg's picture")
        self.assertEqual(self.close_and_read_errors(viewer, window), "")

    def test_a_progressive_frame_from_ffmpegs_http_server_is_shown_as_djpeg_decodes_it(self):
        jpeg = self.progressive("progressive.jpg", 200, 120)
        url = "http://127.0.0.1:%d/" % free_port()
        server = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "fatal", "-re", "-loop", "1",
                                   "-i", jpeg, "-c:v", "copy", "-f", "mpjpeg", "-listen", "1",
                                   url], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(server)
        viewer = self.start_kelvano(url)
        window = self.window("/h video 127.0.0.1:%s" % url.split(":")[2])
        self.assert_fits_picture(window, 200, 120)
        picture = djpeg(jpeg)
        wait_for(lambda: screenshot(window).bottom(120) == picture, "djpeg's picture")
        self.close_and_expect_end(viewer, window)

    def test_frames_that_no_decoder_takes_are_told_once_and_the_next_good_one_is_shown(self):
        jpeg = self.progressive("progressive.jpg", 160, 96)
        good = open(jpeg, "rb").read()
        # The frame header's precision byte says 12 bits, which neither decoder takes.
        sof = good.index(b"\xff\xc2")
        twelve_bit = good[:sof + 4] + b"\x0c" + good[sof + 5:]
        stream = os.path.join(self.folder, "stream")
        with open(stream, "wb") as parts:
            for frame in [twelve_bit] * 5 + [good]:
                parts.write(part(frame))
        with open(stream, "rb") as frames:
            viewer = subprocess.Popen([os.environ["KELVANO"], "/s"], cwd=self.folder,
                                      env=self.environment, stdin=frames,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.processes.append(viewer)
        window = self.window("/s video")
        picture = djpeg(jpeg)
        wait_for(lambda: screenshot(window).bottom(96) == picture, "the good frame")
        self.assertEqual(self.close_and_read_errors(viewer, window),
                         "kelvano: standard input: frame not shown: "
                         "Unsupported JPEG data precision 12\n")


if __name__ == "__main__":
    run_test_group(globals())
