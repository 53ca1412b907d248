"""The known environment that the end-to-end tests start GTK programs in, and their standard
error without GLib's diagnostics.

GTK's accessibility bridge asks the session bus for the accessibility bus as the first window
opens. Without a session bus in the environment GLib starts one through X when dbus-x11 is
installed (dbus-launch), the bridge may then fail to reach its bus and says so on standard
error, and the buses it started outlive the test. So a program under test runs with the bridge
off, unless its test reads the accessibility tree: that test runs inside a session bus of its
own (dbus-run-session), which ends with it.
"""
import re

# A record of GLib's default log writer: "(program:pid): Domain-LEVEL **: time: text", with or
# without the program part, after a blank line. Warnings and messages of the libraries are
# GLib's diagnostics; criticals and errors stay, as they tell of a call the program got wrong.
GLIB_DIAGNOSTIC = re.compile(r"^(\([^():\s]+:\d+\): )?[\w.-]+-(WARNING|MESSAGE|INFO|DEBUG) \*\*: ")


def gtk_environment(environment, reads_accessibility_tree=False):
    """`environment` made fit for a GTK program under test (changed in place and returned)."""
    if reads_accessibility_tree:
        assert environment.get("DBUS_SESSION_BUS_ADDRESS"), \
            "a test that reads the accessibility tree runs in dbus-run-session"
        environment.pop("NO_AT_BRIDGE", None)
    else:
        environment["NO_AT_BRIDGE"] = "1"
    return environment


def own_lines(text):
    """Standard error as the program wrote it, without GLib's diagnostics."""
    lines = text.splitlines(keepends=True)
    kept = []
    for line in lines:
        if GLIB_DIAGNOSTIC.match(line):
            if kept and kept[-1] == "\n":
                kept.pop()  # the blank line that GLib writes in front of a record
            continue
        kept.append(line)
    return "".join(kept)
