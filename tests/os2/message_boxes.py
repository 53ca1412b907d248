"""Message boxes as the accessibility bus shows them to a user: their texts, buttons and icon,
and the icon's pixels on the screen against the icon theme's own picture."""
import subprocess

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# GTK's dialog size, and where the theme package keeps its pictures of that size.
ICON_SIZE = 48
THEME_ICONS = "/usr/share/icons/Adwaita/48x48/legacy/"
# The name each style's icon has on the accessibility bus, and its picture in the theme.
ICONS = {"information": ("Information", "dialog-information.png"),
         "warning": ("Warning", "dialog-warning.png"),
         "error": ("Error", "dialog-error.png"),
         "question": ("Question", "dialog-question.png")}


def accessible_nodes(node, role):
    """Every node of that role below `node`, depth first."""
    found = []
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child.get_role() == role:
            found.append(child)
        found += accessible_nodes(child, role)
    return found


def alerts_of(program):
    """The message boxes that the program of that name has open."""
    desktop = Atspi.get_desktop(0)
    applications = [desktop.get_child_at_index(index) for index in range(desktop.get_child_count())]
    return [alert for application in applications if application.get_name() == program
            for alert in accessible_nodes(application, Atspi.Role.ALERT)]


def screen_pixels(x, y, width, height):
    return subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" %
                           (width, height, x, y), "-depth", "8", "rgb:-"],
                          check=True, capture_output=True).stdout


def theme_pixels(picture, background):
    """The theme's picture laid on the box's background colour, as GTK draws it."""
    return subprocess.run(["convert", THEME_ICONS + picture, "-background",
                           "rgb(%d,%d,%d)" % tuple(background), "-flatten", "-depth", "8",
                           "rgb:-"], check=True, capture_output=True).stdout


def icon_of(alert):
    """The icon of a box: which of ICONS it shows, or None for no icon. Raises AssertionError
    when the box has more than one icon, or one that is not drawn as the theme draws it."""
    icons = accessible_nodes(alert, Atspi.Role.ICON)
    if not icons:
        return None
    assert len(icons) == 1, [icon.get_name() for icon in icons]
    size = Atspi.Image.get_image_size(icons[0])
    assert (size.x, size.y) == (ICON_SIZE, ICON_SIZE), (size.x, size.y)
    style = [style for style, (name, _) in ICONS.items() if name == icons[0].get_name()]
    assert style, icons[0].get_name()
    place = Atspi.Image.get_image_extents(icons[0], Atspi.CoordType.SCREEN)
    background = screen_pixels(place.x - 1, place.y, 1, 1)
    shown = screen_pixels(place.x, place.y, ICON_SIZE, ICON_SIZE)
    expected = theme_pixels(ICONS[style[0]][1], background)
    assert len(shown) == len(expected) and max(
        abs(a - b) for a, b in zip(shown, expected)) <= 2, "the icon is not the theme's picture"
    return style[0]


def press(button):
    """A click on a box's button, as the accessibility bus does it for a user."""
    assert Atspi.Action.do_action(button, 0)
