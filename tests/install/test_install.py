"""The programs as a user or a packager meets them: --help and --version without a display or
a camera server, an install into a temporary prefix, and the Debian package that cpack makes,
checked with dpkg-deb, lintian, desktop-file-validate and man."""
import configparser
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["BUILD_DIR"]
VERSION = os.environ["KEL_VERSION"]
PROGRAMS = ("kelvano", "kelmura", "camserver", "keljpeg")
PROGRAM_PATHS = {name: os.environ[name.upper()] for name in PROGRAMS}

# Every file an install puts under its prefix.
INSTALLED_FILES = sorted(
    ["bin/" + name for name in PROGRAMS] +
    ["share/man/man1/%s.1.gz" % name for name in PROGRAMS] +
    ["share/applications/kelvano.desktop",
     "share/icons/hicolor/scalable/apps/kelvano.svg",
     "share/doc/kelvano/README.md",
     "share/doc/kelvano/copyright",
     "share/doc/kelvano/changelog.gz"])


def library_version(package):
    return subprocess.run(["pkg-config", "--modversion", package], check=True,
                          capture_output=True, text=True).stdout.strip()


def version_text(name):
    """What --version prints: the program and its version; for the viewer a second line with
    the versions of the libraries its cameras' protocols come from."""
    text = "%s %s\n" % (name, VERSION)
    if name == "kelvano":
        text += "libcurl %s, libavformat %s, libavcodec %s\n" % tuple(
            library_version(package) for package in ("libcurl", "libavformat", "libavcodec"))
    return text


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                          **options)


def bare_environment(runtime):
    """No display, no session bus, and a pipe folder without a camera server in it."""
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    environment["XDG_RUNTIME_DIR"] = runtime
    return environment


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in names]
    return sorted(found)


class TreeChecks:
    """What every installed tree must pass, from `cmake --install` or from the package."""

    def check_tree(self, prefix):
        self.assertEqual(files_under(prefix), INSTALLED_FILES)
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = run([os.path.join(prefix, "bin", name), "--version"],
                             env=bare_environment(self.runtime))
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, version_text(name).encode(), b""))
                page = os.path.join(prefix, "share/man/man1/%s.1.gz" % name)
                rendered = run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                               env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual(rendered.returncode, 0)
                self.assertEqual(rendered.stderr.decode(), "", "man warns of " + page)
                # Bold and underlined letters come overstruck.
                text = re.sub(".\b", "", rendered.stdout.decode())
                headings = re.findall("^[A-Z][A-Z ]+$", text, re.MULTILINE)
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"):
                    self.assertIn(section, headings)
                self.assertIn("\n       %s - " % name, text)
                self.assertTrue(text.rstrip().endswith(" %s(1)" % name.upper()))
                self.assertIn("kelvano %s " % VERSION, text)
        desktop = os.path.join(prefix, "share/applications/kelvano.desktop")
        validated = run(["desktop-file-validate", desktop])
        self.assertEqual((validated.returncode, validated.stdout, validated.stderr),
                         (0, b"", b""))
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop)
        self.assertEqual(entry["Desktop Entry"]["Exec"], "kelvano")
        self.assertEqual(entry["Desktop Entry"]["Icon"], "kelvano")


class InstallTree(unittest.TestCase, TreeChecks):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kel-install-")
        self.runtime = os.path.join(self.folder.name, "run")
        os.mkdir(self.runtime, 0o700)

    def tearDown(self):
        self.folder.cleanup()

    def test_install_into_a_prefix(self):
        prefix = os.path.join(self.folder.name, "prefix")
        result = run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.check_tree(prefix)
        # The installed programs are the built ones.
        for name in PROGRAMS:
            with open(PROGRAM_PATHS[name], "rb") as built, \
                    open(os.path.join(prefix, "bin", name), "rb") as installed:
                self.assertEqual(built.read(), installed.read(), name)


class DebianPackage(unittest.TestCase, TreeChecks):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="kel-package-")
        cls.runtime = os.path.join(cls.folder.name, "run")
        os.mkdir(cls.runtime, 0o700)
        result = run(["cpack", "-G", "DEB", "-B", cls.folder.name,
                      "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        cls.package = os.path.join(cls.folder.name,
                                   "kelvano_%s_%s.deb" % (VERSION, architecture))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name):
        result = run(["dpkg-deb", "--field", self.package, name])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode().strip()

    def test_control_fields(self):
        info = run(["dpkg-deb", "--info", self.package])
        self.assertEqual(info.returncode, 0, info.stderr.decode())
        print(info.stdout.decode())
        self.assertEqual((self.field("Package"), self.field("Version")), ("kelvano", VERSION))
        depends = [item.split()[0] for item in self.field("Depends").split(", ")]
        # Worked out from the linked libraries: the window, the sound, the REXX runtime that
        # runs the Snapshot script, HTTP cameras, RTSP cameras (FFmpeg's libraries),
        # camserver's JPEG library, C and C++.
        for library in ("libgtk-3-0", "libasound2", "libregina3", "libcurl4", "libavformat59",
                        "libavcodec59", "libswscale6", "libavutil57", "libturbojpeg0", "libc6",
                        "libstdc++6"):
            self.assertIn(library, depends)
        self.assertEqual(len(depends), len(set(depends)), "a dependency named twice")
        description = self.field("Description").splitlines()
        self.assertEqual(description[0], "camera viewer and audio player for a camera server")
        self.assertEqual([line for line in description if len(line) > 80], [])

    def test_contents_are_the_install_tree(self):
        tree = os.path.join(self.folder.name, "tree")
        result = run(["dpkg-deb", "-x", self.package, tree])
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(os.listdir(tree), ["usr"])
        self.check_tree(os.path.join(tree, "usr"))

    def test_lintian_finds_no_error(self):
        result = run(["lintian", "--display-info", "--pedantic", self.package])
        report = result.stdout.decode()
        print(report)
        self.assertEqual([line for line in report.splitlines() if line.startswith("E:")], [])
        self.assertEqual(result.returncode, 0, report + result.stderr.decode())


class CommandLine(unittest.TestCase):
    """--help and --version print and end before anything starts: no display, no camera
    server and no sound card are needed. They count only as whole arguments."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="kel-options-")

    def tearDown(self):
        self.folder.cleanup()

    def start(self, name, *arguments):
        return run([PROGRAM_PATHS[name]] + list(arguments), env=bare_environment(self.folder.name))

    def test_version(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = self.start(name, "--version")
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, version_text(name).encode(), b""))

    def test_help(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = self.start(name, "--help")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                text = result.stdout.decode()
                self.assertTrue(text.startswith("Usage: %s " % name), text)
                self.assertIn("--version", text)
                self.assertIn("%s(1)" % name if name != "camserver" else "--help", text)

    def test_whole_arguments_among_slash_options(self):
        cases = [("kelvano", ["/h/p8080", "--help"], "Usage: kelvano "),
                 ("kelvano", ["/s", "--version", "--help"], "kelvano %s\n" % VERSION),
                 ("kelmura", ["/a2/v80", "--version"], "kelmura %s\n" % VERSION),
                 ("kelmura", ["--help", "--version"], "Usage: kelmura "),
                 ("keljpeg", ["decode", "--help"], "Usage: keljpeg ")]
        for name, arguments, start in cases:
            with self.subTest(arguments=arguments):
                result = self.start(name, *arguments)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertTrue(result.stdout.decode().startswith(start), result.stdout)

    def test_other_arguments_keep_their_designed_meaning(self):
        # Part of a word, the text is no option for the player: it opens the pipe (there is
        # no camera server) and ends as designed.
        result = self.start("kelmura", "x--help", "--version/v5")
        self.assertEqual((result.returncode, result.stdout),
                         (0, b"started.\r\n opening audio input pipe\r\n[00000002]\r\n"
                             b"stopped.\r\n"))
        # The viewer starts and finds no display.
        result = self.start("kelvano", "--helpx")
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertIn(b"display", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
