"""WinMessageBox under Xvfb: each style's icon from the icon theme, its buttons and the button
that ends it, read and pressed on the accessibility bus.

Run as: xvfb-run -a dbus-run-session -- python3 test_message_box.py
"""
import faulthandler
import os
import subprocess
import time
import unittest

from gtk_programs import gtk_environment
from message_boxes import Atspi, accessible_nodes, alerts_of, icon_of, press

HELPER = os.environ["MESSAGE_BOX_HELPER"]
PATIENCE = 20


def wait_for(probe, what):
    deadline = time.monotonic() + PATIENCE
    while not (value := probe()):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)
    return value


class MessageBoxes(unittest.TestCase):
    def test_each_style_shows_its_icon_and_buttons(self):
        # (style, the icon it asks for, its buttons, the result of the first button)
        cases = [(0x4030, "information", ["OK"], 1),  # MB_OK, MB_INFORMATION, MB_MOVEABLE
                 (0x0021, "warning", ["OK", "Cancel"], 1),  # MB_OKCANCEL, MB_WARNING
                 (0x4046, "error", ["Cancel"], 2),  # MB_CANCEL, MB_ERROR, MB_MOVEABLE
                 (0x0014, "question", ["Yes", "No"], 6),  # MB_YESNO, MB_QUERY
                 (0x0000, None, ["OK"], 1)]  # MB_OK, no icon
        for style, icon, buttons, result in cases:
            with self.subTest(style=hex(style)):
                helper = subprocess.Popen([HELPER, "%x" % style, "the text", "the caption"],
                                          stdout=subprocess.PIPE, text=True,
                                          env=gtk_environment(dict(os.environ), True))
                try:
                    alert = wait_for(lambda: alerts_of("message_box_helper"), "the box")[0]
                    self.assertEqual(icon_of(alert), icon)
                    labels = [label.get_name()
                              for label in accessible_nodes(alert, Atspi.Role.LABEL)]
                    self.assertIn("the text", labels)
                    pushed = accessible_nodes(alert, Atspi.Role.PUSH_BUTTON)
                    self.assertEqual([button.get_name() for button in pushed], buttons)
                    press(pushed[0])
                    self.assertEqual(helper.communicate(timeout=PATIENCE)[0],
                                     "button %d\n" % result)
                finally:
                    helper.kill()
                    helper.wait()

    def test_return_chooses_the_first_button_and_escape_closes_the_box(self):
        for key, style, result in (("Return", 0x4030, 1), ("Escape", 0x0001, 2)):
            with self.subTest(key=key):
                helper = subprocess.Popen([HELPER, "%x" % style, "a text that wraps " * 20,
                                           "the caption"], stdout=subprocess.PIPE, text=True,
                                          env=gtk_environment(dict(os.environ), True))
                try:
                    wait_for(lambda: alerts_of("message_box_helper"), "the box")
                    box = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                          "^the caption$"], capture_output=True, text=True,
                                         check=True).stdout.split()[0]
                    subprocess.run(["xdotool", "windowfocus", "--sync", box], check=True)
                    subprocess.run(["xdotool", "key", key], check=True)
                    self.assertEqual(helper.communicate(timeout=PATIENCE)[0],
                                     "button %d\n" % result)
                finally:
                    helper.kill()
                    helper.wait()

    def test_a_long_word_wraps_within_the_screen(self):
        # As a script that answers 3,000 characters without a blank.
        word = "".join(chr(ord("a") + index % 26) for index in range(3000))
        helper = subprocess.Popen([HELPER, "4030", word, "the caption"], stdout=subprocess.PIPE,
                                  text=True, env=gtk_environment(dict(os.environ), True))
        try:
            alert = wait_for(lambda: alerts_of("message_box_helper"), "the box")[0]
            labels = [label.get_name() for label in accessible_nodes(alert, Atspi.Role.LABEL)]
            self.assertIn(word, labels, "the whole text")
            box = Atspi.Component.get_extents(alert, Atspi.CoordType.SCREEN)
            width, height = [int(value) for value in subprocess.run(
                ["xdotool", "getdisplaygeometry"], capture_output=True, check=True,
                text=True).stdout.split()]
            self.assertTrue(0 <= box.x and box.x + box.width <= width, (box.x, box.width))
            self.assertTrue(0 <= box.y and box.y + box.height <= height, (box.y, box.height))
            press(accessible_nodes(alert, Atspi.Role.PUSH_BUTTON)[0])
            self.assertEqual(helper.communicate(timeout=PATIENCE)[0], "button 1\n")
        finally:
            helper.kill()
            helper.wait()


if __name__ == "__main__":
    faulthandler.dump_traceback_later(100, exit=True)
    unittest.main(verbosity=2)
