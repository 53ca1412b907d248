"""Runs a test command so that nothing it starts outlives it.

Usage: contained.py COMMAND [ARGUMENT...]

This process becomes the reaper of every process that the command starts and leaves behind
(PR_SET_CHILD_SUBREAPER): a daemon that forked away, a bus that a library started. When the
command has ended, such processes have a few seconds to end by themselves; those still there
are named on standard error and killed by their process id, and the test fails. Otherwise the
command's own exit status is the result.
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# How long a process that the command left behind may take to end after the command did (a
# bus that the command's session ended notices it at once, but a loaded machine is slow).
GRACE_SECONDS = 5


def children():
    """This process's children, the orphans it took over among them."""
    found = []
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % task) as listing:
            found += [int(pid) for pid in listing.read().split()]
    return found


def reap():
    """Collects the children that have ended."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as text:
            return text.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def left_behind():
    """The children still running once the grace time is over."""
    deadline = time.monotonic() + GRACE_SECONDS
    while True:
        reap()
        running = children()
        if not running or time.monotonic() > deadline:
            return running
        time.sleep(0.05)


def main():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("contained.py: cannot become a subreaper: " + os.strerror(ctypes.get_errno()))
    code = subprocess.call(sys.argv[1:])
    stray = False
    # Killing one may hand over its own children: repeat until none is left.
    while running := left_behind():
        stray = True
        for pid in running:
            print("contained.py: left behind by the test: %d %s" % (pid, command_line(pid)),
                  file=sys.stderr)
            os.kill(pid, signal.SIGKILL)
    sys.exit(1 if stray else code)


if __name__ == "__main__":
    main()
