"""kelvano against cameras that answer badly, slowly or over TLS with a certificate of their
own: scripted cameras of the test's own that play each answer, with their connections counted,
what standard error tells read line for line, and the viewer's arguments read from /proc.

Run as: xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 test_hostile_cameras.py GROUP
"""
import base64
import os
import socket
import shutil
import ssl
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
from test_kelvano import (PATIENCE, ViewerTest, close_window, find_windows, output,  # noqa: E402
                          own_lines, run_test_group, screenshot, wait_for)

MULTIPART = b"Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
CHUNKED = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + MULTIPART + b"\r\n"
# Long enough for a pause that grows from 20 ms to pass 1 s; at 20 ms every time a camera
# would have been asked more than a hundred times.
OBSERVED = 3
FEW_CONNECTIONS = 12
# Where, as for curl, the environment names the certificates that replace the system's.
CERTIFICATE_VARIABLES = ("CURL_CA_BUNDLE", "SSL_CERT_DIR", "SSL_CERT_FILE")


class ScriptedCamera:
    """A camera on a free loopback port. For every connection it reads the request and plays
    what `answer(request)` gives: (pause in seconds, bytes) steps, then it closes. With a TLS
    context it speaks https."""

    def __init__(self, answer, tls=None):
        self.answer, self.tls = answer, tls
        self.connections = 0
        self.stopped = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def url(self, path="/", credentials=""):
        return "%s://%s127.0.0.1:%d%s" % ("https" if self.tls else "http", credentials,
                                          self.port, path)

    def stop(self):
        self.stopped.set()
        self.listener.close()

    def serve(self):
        while not self.stopped.is_set():
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.play, args=(connection,), daemon=True).start()

    def play(self, connection):
        try:
            if self.tls:
                connection = self.tls.wrap_socket(connection, server_side=True)
            request = b""
            while b"\r\n\r\n" not in request:
                data = connection.recv(4096)
                if not data:
                    return
                request += data
            for pause, data in self.answer(request.decode("latin-1")):
                if self.stopped.wait(pause):
                    return
                connection.sendall(data)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()


def answer(status, fields=b"", body=b""):
    return [(0, b"HTTP/1.1 %s\r\n%sContent-Length: %d\r\nConnection: close\r\n\r\n%s"
             % (status, fields, len(body), body))]


class HostileTest(ViewerTest):
    def setUp(self):
        super().setUp()
        self.jpeg = self.frame("photo.jpg", "Aqua.jpg", 320, 240)

    def camera(self, answer, tls=None):
        camera = ScriptedCamera(answer, tls)
        self.addCleanup(camera.stop)
        return camera

    def stream(self, request=None):
        """A multipart stream of the frame, once a second."""
        frame = open(self.jpeg, "rb").read()
        part = b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n%s\r\n" % (
            len(frame), frame)
        return [(0, b"HTTP/1.1 200 OK\r\n" + MULTIPART + b"\r\n" + part)] + [(1, part)] * 60

    def title(self, camera, path="/"):
        return "/h video 127.0.0.1:%d%s" % (camera.port, path)

    def told_of(self, arguments, title, wait=OBSERVED):
        """Standard error of a viewer started with these arguments that shows no window."""
        viewer = self.start_kelvano(*arguments)
        window = wait_for(lambda: find_windows(title, visible=False), "the hidden window")[0]
        time.sleep(wait)
        self.assertEqual(find_windows(title), [], "a window without any frame")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        return own_lines(viewer.stderr.read().decode())

    def shows_the_frame(self, arguments, title, environment=None):
        """The viewer started with these arguments shows the frame; it is closed then, and its
        standard error given."""
        viewer = self.start_kelvano(*arguments, environment=environment)
        window = self.window(title)
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(self.jpeg),
                 "the camera's frame on the screen")
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        return own_lines(viewer.stderr.read().decode())


class BrokenAnswers(HostileTest):
    """Answers that end without a frame: each told once in words, and asked for again only
    after a pause that grows."""

    def test_each_broken_answer_is_told_once_and_not_asked_for_again_at_once(self):
        lines = b"".join(b"X-Line: %d\r\n" % index for index in range(100000))
        cases = [
            (lambda _: [(0, CHUNKED + b"5\r\n--fra\r\nzz\r\n")],
             "the stream's chunked coding is broken"),
            (lambda _: [(0, CHUNKED + b"1" * 1000 + b"\r\n--frame\r\n")],
             "the stream's chunked coding is broken"),
            (lambda _: [(0, b"HTTP/1.1 204 No Content\r\n\r\n")], "204 No Content"),
            (lambda _: [(0, b"HTTP/1.1 200 OK\r\nX-Long: " + b"x" * (1 << 20) + b"\r\n\r\n")],
             "a response header line is longer than 100 KB"),
            (lambda _: [(0, b"HTTP/1.1 200 OK\r\n" + lines + b"\r\n")],
             "the response header is longer than 300 KB"),
        ]
        for play, told in cases:
            with self.subTest(told=told):
                camera = self.camera(play)
                self.assertEqual(self.told_of([camera.url()], self.title(camera)),
                                 "kelvano: %s: %s\n" % (camera.url(), told))
                self.assertLess(camera.connections, FEW_CONNECTIONS)

    def test_a_control_character_in_the_user_name_is_not_a_camera_url(self):
        camera = self.camera(self.stream)
        url = camera.url(credentials="ann%0d%0aX-Injected%3a%20yes:pw@")
        self.assertEqual(self.told_of([url], "/n video", 0.5),
                         "kelvano: not a camera URL: %s\n" % camera.url())
        self.assertEqual(camera.connections, 0)


class SlowAnswers(HostileTest):
    def test_a_response_header_that_never_ends_is_given_up_after_10_s(self):
        camera = self.camera(lambda _: [(0, b"HTTP/1.1 200 OK\r\n")] +
                             [(0.5, b"X-Line: %d\r\n" % line) for line in range(100)])
        self.assertEqual(self.told_of([camera.url()], self.title(camera), 12),
                         "kelvano: %s: the response header was not complete within 10 s\n"
                         % camera.url())
        self.assertLessEqual(camera.connections, 2)

    def test_a_snapshot_box_open_for_11_s_is_no_silence_of_the_camera(self):
        # The frames the camera sends meanwhile wait in the socket for the viewer to read them.
        with open(os.path.join(self.folder, "kelvano.cmd"), "w") as script:
            script.write("return 'Saved'\n")
        camera = self.camera(self.stream)
        viewer = self.start_kelvano(camera.url())
        window = self.window(self.title(camera))
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(self.jpeg),
                 "the camera's frame on the screen")
        output("xdotool", "windowfocus", "--sync", str(window))
        output("xdotool", "key", "alt+s")
        box = wait_for(lambda: [w for w in find_windows(self.title(camera)) if w != window],
                       "the script's box")[0]
        time.sleep(11)
        close_window(box)
        wait_for(lambda: find_windows(self.title(camera)) == [window], "the box to close")
        time.sleep(2)
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)
        self.assertEqual(own_lines(viewer.stderr.read().decode()), "")
        self.assertEqual(camera.connections, 1)


class Passwords(HostileTest):
    """The camera's password: not among the arguments that every user can read, and given in
    ways that never put it there."""

    def password_camera(self):
        expected = "Authorization: Basic " + base64.b64encode(b"ann:se cret").decode()

        def play(request):
            if expected in request:
                return self.stream()
            return answer(b"401 Unauthorized", b"WWW-Authenticate: Basic realm=\"cam\"\r\n")
        return self.camera(play)

    def test_the_password_and_the_query_are_gone_from_the_viewers_arguments(self):
        camera = self.password_camera()
        url = camera.url("/video.cgi?pwd=hidden", "ann:se%20cret@")
        viewer = self.start_kelvano(url)
        window = self.window(self.title(camera, "/video.cgi"))
        wait_for(lambda: screenshot(window).bottom(240) == self.decoded(self.jpeg),
                 "the camera's frame, the password having been sent")
        arguments = open("/proc/%d/cmdline" % viewer.pid, "rb").read().split(b"\0")
        self.assertEqual(arguments[1],
                         camera.url("/video.cgi?" + "*" * 10, "ann:%s@" % ("*" * 9)).encode())
        close_window(window)
        self.assertEqual(viewer.wait(PATIENCE), 0)

    def test_a_password_file_and_netrc_give_the_password(self):
        camera = self.password_camera()
        password_file = os.path.join(self.folder, "camera-password")
        with open(password_file, "w") as file:
            file.write("se cret\n")
        with open(os.path.join(self.folder, ".netrc"), "w") as file:
            file.write("machine 127.0.0.1 login ann password \"se cret\"\n")
        os.chmod(os.path.join(self.folder, ".netrc"), 0o600)
        home = dict(self.environment, HOME=self.folder)
        for arguments, environment in (
                (["--password-file", password_file, camera.url(credentials="ann@")], None),
                ([camera.url(credentials="ann@")], home),
                ([camera.url()], home)):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.shows_the_frame(arguments, self.title(camera), environment),
                                 "")


class Certificates(HostileTest):
    """An https camera with a certificate of its own, signed by a test CA made here."""

    @classmethod
    def setUpClass(cls):
        cls.certificate_folder = tempfile.mkdtemp(prefix="kelvano-certificates-")
        folder = cls.certificate_folder
        cls.ca = os.path.join(folder, "ca.pem")
        key, ca_key, request, certificate, extensions = (
            os.path.join(folder, name)
            for name in ("camera.key", "ca.key", "camera.csr", "camera.pem", "camera.ext"))
        with open(extensions, "w") as file:
            file.write("subjectAltName = IP:127.0.0.1\n")
        output("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
               "-subj", "/CN=Test camera CA", "-keyout", ca_key, "-out", cls.ca)
        output("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
               "-keyout", key, "-out", request)
        output("openssl", "x509", "-req", "-in", request, "-CA", cls.ca, "-CAkey", ca_key,
               "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out", certificate)
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(certificate, key)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certificate_folder, ignore_errors=True)

    def setUp(self):
        super().setUp()
        # The system's certificates as the viewer finds them without any hint.
        for variable in CERTIFICATE_VARIABLES:
            self.environment.pop(variable, None)

    def trusted(self, arguments, title, environment=None):
        """The viewer shows the https camera's frame. On a loaded machine a first TLS handshake
        may time out: what it told, if anything, must end in frames arriving."""
        told = self.shows_the_frame(arguments, title, environment)
        self.assertTrue(told == "" or told.endswith(": receiving frames\n"), told)

    def test_the_cameras_certificate_is_trusted_by_cacert_or_the_environments_bundle(self):
        camera = self.camera(self.stream, self.tls)
        title = self.title(camera)
        told = self.told_of([camera.url()], title)
        self.assertTrue(told.startswith("kelvano: %s: SSL certificate problem: " % camera.url()),
                        told)
        self.trusted(["--cacert", self.ca, camera.url()], title)
        for variable in CERTIFICATE_VARIABLES:
            with self.subTest(variable=variable):
                place = self.ca if variable != "SSL_CERT_DIR" else self.hashed_folder()
                environment = dict(self.environment, **{variable: place})
                self.trusted([camera.url()], title, environment)

    def hashed_folder(self):
        """A folder of the CA's certificate under its hash, as OpenSSL looks certificates up."""
        folder = os.path.join(self.folder, "certificates")
        os.mkdir(folder)
        name = output("openssl", "x509", "-hash", "-noout", "-in", self.ca).decode().strip()
        os.symlink(self.ca, os.path.join(folder, name + ".0"))
        return folder

    def test_a_cacert_file_without_certificates_is_told(self):
        camera = self.camera(self.stream, self.tls)
        empty = os.path.join(self.folder, "empty.pem")
        open(empty, "w").close()
        self.assertEqual(self.told_of(["--cacert", empty, camera.url()], self.title(camera)),
                         "kelvano: %s: no certificate could be read from %s\n"
                         % (camera.url(), empty))

    def test_redirects_go_up_to_https_but_never_down_to_http(self):
        plain = self.camera(self.stream)
        secure = self.camera(self.stream, self.tls)

        def to(target):
            return lambda _: answer(b"302 Found", b"Location: %s\r\n" % target.url().encode())
        down = self.camera(to(plain), self.tls)
        self.assertEqual(self.told_of(["--cacert", self.ca, down.url()], self.title(down)),
                         "kelvano: %s: redirected from https to http: refused\n" % down.url())
        self.assertEqual(plain.connections, 0)
        self.assertLess(down.connections, FEW_CONNECTIONS)
        for redirect in (self.camera(to(secure)), self.camera(to(secure), self.tls)):
            with self.subTest(url=redirect.url()):
                self.trusted(["--cacert", self.ca, redirect.url()], self.title(redirect))


if __name__ == "__main__":
    run_test_group(globals())
