"""kelmura as a user starts it, against a scripted camera server on the audio pipe and an ALSA
configuration that sends the device ampmix00 to a raw file: the console bytes, the exit code
and the sound that reached the device. Runs of one test go side by side (each has its own
pipe folder and HOME), since every run that finds a header ends with a 3-second pause."""
import collections
import concurrent.futures
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

KELMURA = os.environ["KELMURA"]
CAMSERVER = os.environ.get("CAMSERVER")

SETUP = (" opening ampmixer device", " informing dart being used", " allocating dart buffers",
         " creating event semaphore", " setting ampmixer volume")
TEARDOWN = (" closing audio input pipe", " closing event semaphore",
            " deallocating dart buffers", " informing dart use ended",
            " closing ampmixer device", "stopped.")
START = ("started.", " opening audio input pipe")
FULL_RUN = START + SETUP + TEARDOWN


def lines(*texts):
    return b"".join(text.encode() + b"\r\n" for text in texts)


def wave_header(channels=2, rate=44100, bits=16, riff_size=0):
    block = channels * bits // 8
    return (b"RIFF" + struct.pack("<I", riff_size) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * block, block, bits))


def chunk(pcm, length=None):
    return b"data" + struct.pack("<I", len(pcm) if length is None else length) + pcm


def tone(frames, seed=1):
    """16-bit stereo samples over the whole range, odd and negative ones included."""
    values = [((i * 7919 + seed * 104729) % 65536) - 32768 for i in range(frames * 2)]
    return struct.pack("<%dh" % len(values), *values)


def scaled16(pcm, percent):
    count = len(pcm) // 2
    values = struct.unpack("<%dh" % count, pcm)
    return struct.pack("<%dh" % count, *(int(value * percent / 100) for value in values))


def scaled8(pcm, percent):
    return bytes(128 + int((value - 128) * percent / 100) for value in pcm)


# A device slower than real time: the file PCM hands its bytes to this reader through a pipe.
SLOW_READER = """import sys, time
with open(sys.argv[1], "wb") as device:
    while True:
        data = sys.stdin.buffer.read(4096)
        if not data:
            break
        device.write(data)
        time.sleep(0.05)
"""


class Run:
    """One kelmura run with its own pipe folder and HOME; `script` plays the camera server on
    the accepted connection (None: no server at all)."""

    def __init__(self, script=None, arguments=("/v100",), slow_device=False):
        self.folder = tempfile.mkdtemp(prefix="kelmura-test-")
        self.runtime = os.path.join(self.folder, "runtime")
        os.makedirs(os.path.join(self.runtime, "PIPE", "Tepora"))
        os.chmod(self.runtime, 0o700)
        self.device_file = os.path.join(self.folder, "ampmix00.raw")
        target = self.device_file
        if slow_device:
            reader = os.path.join(self.folder, "slow_reader.py")
            with open(reader, "w") as program:
                program.write(SLOW_READER)
            target = "|%s %s %s" % (sys.executable, reader, self.device_file)
        with open(os.path.join(self.folder, ".asoundrc"), "w") as config:
            config.write('pcm.ampmix00 { type file slave.pcm "null" file "%s" format "raw" }\n'
                         % target)
        self.arguments = arguments
        self.server_done = None
        self.listener = None
        if script is not None:
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(os.path.join(self.runtime, "PIPE", "Tepora", "Audio"))
            self.listener.listen(1)
            self.listener.settimeout(10)
            self.server = threading.Thread(target=self.serve, args=(script,))
            self.server.start()

    def serve(self, script):
        try:
            connection, _ = self.listener.accept()
        except socket.timeout:
            return
        try:
            script(connection)
        except (BrokenPipeError, ConnectionResetError):
            pass
        finally:
            connection.close()
            self.server_done = time.monotonic()

    def start(self):
        environment = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.runtime)
        self.process = subprocess.Popen([KELMURA, *self.arguments], env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return self

    def wait_for_line(self, text):
        """Reads standard output up to and with the line `text`; gives what was read."""
        wanted = text.encode() + b"\r\n"
        seen = b""
        while not seen.endswith(wanted):
            byte = self.process.stdout.read(1)
            if not byte:
                raise AssertionError("no line %r in %r" % (text, seen))
            seen += byte
        return seen

    def finish(self, already_read=b""):
        out, err = self.process.communicate(timeout=30)
        self.ended = time.monotonic()
        self.out = already_read + out
        self.err = err.decode(errors="replace")
        if self.listener is not None:
            self.server.join(10)
            self.listener.close()
        self.played = b""
        if os.path.exists(self.device_file):
            with open(self.device_file, "rb") as device:
                self.played = device.read()
        shutil.rmtree(self.folder, ignore_errors=True)
        return self


def play(*runs):
    """Runs the players side by side until they end by themselves."""
    with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
        return list(pool.map(lambda run: run.start().finish(), runs))


def sends(data, then_wait=0.0):
    """A server that sends `data` and, after `then_wait` seconds, closes the pipe; `sent` is
    when the last byte went."""
    def script(connection):
        connection.sendall(data)
        script.sent = time.monotonic()
        time.sleep(then_wait)
    return script


class KelmuraTest(unittest.TestCase):
    def assertClean(self, run):
        """Exit code 0 and nothing on standard error: neither ALSA nor a sanitizer spoke."""
        self.assertEqual(run.process.returncode, 0, run.err)
        self.assertEqual(run.err, "")

    def assertPlayed(self, run, pcm):
        """The device got exactly `pcm`, then at most the plugin's padding of silence."""
        self.assertGreaterEqual(len(run.played), len(pcm))
        self.assertEqual(run.played[:len(pcm)], pcm)
        self.assertEqual(run.played[len(pcm):].strip(b"\0"), b"")


class Transcripts(KelmuraTest):
    def test_without_server_the_open_fails_and_nothing_is_set_up(self):
        [run] = play(Run(None))
        self.assertEqual(run.out, lines(*START) + b"[00000002]\r\n" + lines("stopped."))
        self.assertClean(run)

    def test_stream_that_ends_before_a_header_takes_the_pipe_close_path(self):
        endings = [b"", b"no header here, R R RI", wave_header()[:20]]
        for run in play(*(Run(sends(data)) for data in endings)):
            self.assertEqual(run.out, lines(*START, *TEARDOWN[:1], "stopped."))
            self.assertClean(run)
            self.assertEqual(run.played, b"")

    def test_header_search_skips_junk_finished_wave_files_and_false_starts(self):
        pcm = tone(1024) + tone(1024, seed=2)
        body = chunk(pcm[:4096]) + chunk(pcm[4096:])
        streams = {
            # Each "R" takes the 35 bytes behind it along, whatever they hold.
            "junk with stray R bytes": (b"xx" + (b"R" + b"RIFF\0\0\0\0" + b"z" * 27) * 2 +
                                        b"yRy" + b"." * 35 + wave_header() + body),
            "RIFF size not 0": wave_header(riff_size=4096 + 36) + wave_header() + body,
            # The "R" swallows the 12-bit header's first 35 bytes: only the second is found.
            "false R": b"R" + wave_header(bits=12) + wave_header() + body,
        }
        runs = play(*(Run(sends(data)) for data in streams.values()))
        for name, run in zip(streams, runs):
            with self.subTest(name):
                self.assertEqual(run.out, lines(*FULL_RUN))
                self.assertClean(run)
                self.assertPlayed(run, pcm)

    def test_failing_set_up_step_reports_its_text_and_the_exit_list_tears_down(self):
        not_open = "The device ID is not that of an open device."
        cases = {
            "12-bit format": (
                ("/v100",),
                lines(*START, " opening ampmixer device", " informing dart being used",
                      "The audio device cannot play this sample format.",
                      " closing audio input pipe", " closing event semaphore",
                      " deallocating dart buffers", "No direct-audio buffers are allocated.",
                      " informing dart use ended", "The device is not set up for direct audio.",
                      " closing ampmixer device", "stopped.")),
            "device 8, no such card": (
                ("/a8",),
                lines(*START, " opening ampmixer device", "The audio device is not available.",
                      " closing audio input pipe", " closing event semaphore",
                      " deallocating dart buffers", not_open, " informing dart use ended",
                      not_open, " closing ampmixer device", not_open, "stopped.")),
        }
        header = {"12-bit format": wave_header(bits=12), "device 8, no such card": wave_header()}
        runs = play(*(Run(sends(header[name] + chunk(tone(16))), arguments)
                      for name, (arguments, _) in cases.items()))
        for (name, (_, expected)), run in zip(cases.items(), runs):
            with self.subTest(name):
                self.assertEqual(run.out, expected)
                self.assertClean(run)
                self.assertEqual(run.played, b"")

    def test_stream_cut_in_a_chunk_ends_playback_after_the_pause(self):
        pcm = tone(1024) + tone(1024, seed=2)
        body = chunk(pcm[:4096]) + chunk(pcm[4096:])
        endings = {
            "server stops mid-chunk": chunk(tone(1024), length=4096)[:1008],
            "chunk header cut": b"data\x00\x10",
            "chunk longer than a buffer": chunk(tone(1025)),
        }
        servers = [sends(wave_header() + body + ending, then_wait=0.5) for ending in endings.values()]
        runs = play(*(Run(server) for server in servers))
        for name, run, server in zip(endings, runs, servers):
            with self.subTest(name):
                self.assertEqual(run.out, lines(*FULL_RUN))
                self.assertClean(run)
                self.assertPlayed(run, pcm)
                self.assertGreaterEqual(run.ended - server.sent, 2.9)


class Playback(KelmuraTest):
    def test_volume_is_a_gain_on_the_samples_and_silence_without_v(self):
        pcm16 = tone(1024) + tone(1024, seed=3) + tone(300, seed=4)
        pieces16 = [pcm16[:4096], b"", pcm16[4096:8192], pcm16[8192:]]
        pcm8 = bytes(range(256)) * 16
        pieces8 = [pcm8[:4096], pcm8[4096:]]
        cases = [
            (("/v100",), 16, pieces16, pcm16),
            (("/v50",), 16, pieces16, scaled16(pcm16, 50)),
            ((), 16, pieces16, bytes(len(pcm16))),
            (("/v50",), 8, pieces8, scaled8(pcm8, 50)),
            (("/v",), 8, pieces8, b"\x80" * len(pcm8)),
        ]
        runs = play(*(Run(sends(wave_header(channels=bits // 8, bits=bits) +
                                b"".join(chunk(piece) for piece in pieces)), arguments)
                      for arguments, bits, pieces, _ in cases))
        for (arguments, bits, _, expected), run in zip(cases, runs):
            with self.subTest(arguments=arguments, bits=bits):
                self.assertEqual(run.out, lines(*FULL_RUN))
                self.assertClean(run)
                self.assertPlayed(run, expected)

    def test_a_chunk_that_ends_inside_a_frame_loses_no_byte(self):
        pcm = (tone(1024) + tone(1024, seed=5))[:8191]
        [run] = play(Run(sends(wave_header() + chunk(pcm[:4095]) + chunk(pcm[4095:]))))
        self.assertEqual(run.out, lines(*FULL_RUN))
        self.assertClean(run)
        self.assertPlayed(run, pcm)

    def test_chunks_that_arrive_in_pieces_are_played_whole(self):
        pcm = b"".join(tone(1024, seed=seed) for seed in range(6))
        stream = wave_header() + b"".join(chunk(pcm[i:i + 4096]) for i in range(0, len(pcm), 4096))

        def trickle(connection):
            for start in range(0, len(stream), 1500):
                connection.sendall(stream[start:start + 1500])
                time.sleep(0.01)
        [run] = play(Run(trickle))
        self.assertEqual(run.out, lines(*FULL_RUN))
        self.assertClean(run)
        self.assertPlayed(run, pcm)


def endless_stream(connection):
    connection.sendall(wave_header())
    piece = chunk(tone(1024))
    while True:
        connection.sendall(piece)


NOT_OPEN = "The device ID is not that of an open device."
NO_BUFFERS = "No direct-audio buffers are allocated."
NOT_SET_UP = "The device is not set up for direct audio."
# What each tear-down step reports after 0 to 3 set-up commands (open, initialise, allocate).
TEAR_DOWN_ERRORS = [(NOT_OPEN, NOT_OPEN, NOT_OPEN), (NO_BUFFERS, NOT_SET_UP, None),
                    (NO_BUFFERS, None, None), (None, None, None)]


def tear_down(done):
    steps = [" closing audio input pipe", " closing event semaphore"]
    for step, error in zip(TEARDOWN[2:5], TEAR_DOWN_ERRORS[done]):
        steps += [step] + ([error] if error else [])
    return steps + ["stopped."]


def designed_ends():
    """Every transcript that an interrupt after the header may leave, with the set-up lines
    printed and the set-up commands done: a command whose line is the last one printed may or
    may not have been sent; all before it were; none after it was."""
    ends = {lines(*START): None}
    for printed in range(len(SETUP) + 1):
        done = {0} if printed == 0 else {printed - 1, printed} if printed <= 3 else {3}
        for commands in done:
            ends[lines(*START, *SETUP[:printed], *tear_down(commands))] = (printed, commands)
    return ends


DESIGNED_ENDS = designed_ends()


def interrupted_after_the_header(delay):
    """A run that gets SIGINT `delay` seconds after the stream header was sent (before it, for a
    delay below 0)."""
    started = threading.Event()

    def script(connection):
        steps = [lambda: connection.sendall(wave_header()),
                 lambda: run.process.send_signal(signal.SIGINT)]
        if delay < 0:
            steps.reverse()
        started.wait(10)
        steps[0]()
        until = time.perf_counter() + abs(delay)
        while time.perf_counter() < until:
            pass
        steps[1]()
        connection.settimeout(10)
        while connection.recv(4096):
            pass
    run = Run(script).start()
    started.set()
    return run.finish()


class Signals(KelmuraTest):
    def test_signal_during_playback_runs_the_exit_list_with_stopped_last(self):
        # On the slow device the mixer holds all three buffers and the player waits for one.
        cases = [("SIGINT", False), ("SIGTERM", False), ("SIGHUP", False), ("SIGINT", True)]
        for name, slow_device in cases:
            with self.subTest(name, slow_device=slow_device):
                run = Run(endless_stream, slow_device=slow_device).start()
                seen = run.wait_for_line(SETUP[-1])
                time.sleep(0.3)
                run.process.send_signal(getattr(signal, name))
                sent = time.monotonic()
                run.finish(seen)
                self.assertEqual(run.out, lines(*FULL_RUN))
                self.assertClean(run)
                self.assertLess(run.ended - sent, 2.5, "no pause after a signal")

    def test_interrupt_during_set_up_tears_down_exactly_what_was_set_up(self):
        # Set-up takes about a millisecond; the interrupts land all over it, and before and after.
        delays = [index * 0.02 / 1000 for index in range(-20, 100)]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            runs = list(pool.map(interrupted_after_the_header, delays))
        seen = collections.Counter()
        for delay, run in zip(delays, runs):
            with self.subTest(delay_ms=delay * 1000):
                self.assertTrue(run.out in DESIGNED_ENDS, (run.out, run.process.returncode))
                self.assertEqual(run.err, "")
                # Only an interrupt before the exit list was registered ends the player silently.
                silent = run.out == lines(*START)
                self.assertEqual(run.process.returncode, -signal.SIGINT if silent else 0)
            seen[DESIGNED_ENDS.get(run.out, "undesigned")] += 1
        print("\n(set-up lines printed, commands done): runs", dict(seen), file=sys.stderr)

    def test_interrupt_before_the_header_prints_nothing_more(self):
        run = Run(sends(b"RIFF", then_wait=2)).start()
        seen = run.wait_for_line(START[-1])
        time.sleep(0.3)
        run.process.send_signal(signal.SIGINT)
        run.finish(seen)
        self.assertEqual(run.out, lines(*START))
        self.assertEqual(run.err, "")
        self.assertEqual(run.process.returncode, -signal.SIGINT, "ended by the signal itself")


class AgainstCamserver(KelmuraTest):
    def test_plays_what_camserver_sends_at_the_volume_asked(self):
        pcm = tone(5000)
        run = Run(arguments=("/v80",))
        sound_file = os.path.join(run.folder, "sound.wav")
        with wave.open(sound_file, "wb") as sound:
            sound.setnchannels(2)
            sound.setsampwidth(2)
            sound.setframerate(22050)
            sound.writeframes(pcm)
        server = subprocess.Popen(
            [CAMSERVER, "--no-video", "--no-http", "--wav", sound_file, "--duration", "1.5"],
            env=dict(os.environ, XDG_RUNTIME_DIR=run.runtime), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        try:
            self.assertIn(b"audio pipe", server.stdout.readline())
            run.start().finish()
        finally:
            server.send_signal(signal.SIGINT)
            server.communicate(timeout=10)
        self.assertEqual(run.out, lines(*FULL_RUN))
        self.assertClean(run)
        # Whole chunks of the looped file, 1.5 s and the server's lead, then the padding.
        sent = len(run.played.rstrip(b"\0"))
        sent += -sent % 4096
        self.assertGreaterEqual(sent, int(1.5 * 22050) * 4)
        self.assertLess(sent, int(1.8 * 22050) * 4)
        looped = scaled16(pcm * (sent // len(pcm) + 1), 80)[:sent]
        self.assertPlayed(run, looped)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
