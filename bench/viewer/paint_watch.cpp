/*
 * Finds a window by its title, has the X server report damage to it, and records for each report
 * the time and the mark read from the window's pixels. Start searches on the caller's thread, then
 * hands the connection to the thread that runs Watch, which fills paints_ until Stop. Take empties
 * that list under the lock and still works after Stop. PaintedFrames turns the collected paints
 * into frame numbers with times.
 */
#include "bench/viewer/paint_watch.h"

#include "bench/viewer/bench_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cmath>
#include <cstring>

struct PaintWatch::Connection {
    Display* display;
    Window window;
    int damageEvents;
    PictureSize picture;
};

namespace {

bool NameBegins(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool begins = XFetchName(display, window, &name) && name != nullptr &&
                  std::strncmp(name, title.c_str(), title.size()) == 0;
    if (name) {
        XFree(name);
    }
    XWindowAttributes attributes;
    // A matching window that is not yet viewable does not count, so Start keeps looking until it
    // is on the screen.
    return begins && XGetWindowAttributes(display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

Window FindWindow(Display* display, const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            if (NameBegins(display, children[i], title)) {
                found = children[i];
            }
        }
        XFree(children);
    }
    return found;
}

// Damage reports for the window and every window inside it that has contents (the picture may
// be put on a child); input-only windows have none.
void ReportDamage(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.c_class == InputOutput) {
        // At this level an event comes only when the damage goes from empty to non-empty, so Watch
        // must subtract the damage after each event or no further one would follow.
        XDamageCreate(display, window, XDamageReportNonEmpty);
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            ReportDamage(display, children[i]);
        }
        XFree(children);
    }
}

// The picture fills the window below the menu bar, stretched alike both ways.
int MarkOnScreen(Display* display, Window window, PictureSize picture) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 1) {
        return -1;
    }
    // The width alone gives the scale, and the strip is measured up from the bottom edge, so the
    // menu bar's height does not matter. A 1920 wide picture in a 1280 wide window has scale 2/3:
    // the strip is 6 rows by 86 columns, and the sample at x = 124 falls in column 82.
    const double scale = double(attributes.width) / picture.width;
    const int stripHeight = std::max(1, int(std::ceil(8 * scale)));
    const int stripWidth = std::min(attributes.width, int(std::ceil(128 * scale)));
    if (attributes.height < stripHeight) {
        return -1;
    }
    XImage* strip = XGetImage(display, window, 0, attributes.height - stripHeight, stripWidth,
                              stripHeight, AllPlanes, ZPixmap);
    if (strip == nullptr) {
        return -1;
    }
    int mark = ReadMark(picture.height, [&](int x, int y) {
        int column = std::min(stripWidth - 1, int(x * scale));
        int row = std::min(stripHeight - 1, int((y - (picture.height - 8)) * scale));
        // Bits 8 to 15 are the green channel where pixels are laid out as 0xRRGGBB.
        return int((XGetPixel(strip, column, row) >> 8) & 0xFF);
    });
    XDestroyImage(strip);
    return mark;
}

// A window that goes while it is watched (a child the toolkit replaces) makes requests on it
// fail; the watch goes on.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::vector<ShownFrame> PaintedFrames(const std::vector<Paint>& paints, int count) {
    std::vector<int> marks;
    for (const Paint& paint : paints) {
        marks.push_back(paint.mark);
    }
    std::vector<int64_t> numbers = FrameNumbers(marks, count);
    std::vector<ShownFrame> shown;
    for (size_t i = 0; i < paints.size(); ++i) {
        if (numbers[i] >= 0) {
            shown.push_back({numbers[i], paints[i].at});
        }
    }
    return shown;
}

bool PaintWatch::Start(const std::string& title, PictureSize picture, double seconds) {
    // Xlib's default handler ends the process when a request fails. The replacement applies to the
    // whole process, not just to this connection.
    XSetErrorHandler(IgnoreError);
    Display* display = XOpenDisplay(nullptr);
    int errors = 0, events = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &events, &errors)) {
        why_ = display ? "the display has no Damage extension" : "no display";
        if (display) {
            XCloseDisplay(display);
        }
        return false;
    }
    Window window = 0;
    // The search comes before the look at the clock, so even a wait of zero seconds tries once.
    for (int64_t deadline = Now() + int64_t(seconds * 1e9);
         (window = FindWindow(display, title)) == 0 && Now() < deadline;) {
        SleepUntil(Now() + 20000000);
    }
    if (window == 0) {
        why_ = "no window named " + title;
        XCloseDisplay(display);
        return false;
    }
    ReportDamage(display, window);
    XFlush(display);
    // Must be set before the thread starts, since Watch reads it at once.
    connection_ = new Connection{display, window, events, picture};
    stopping_ = false;
    thread_ = std::thread(&PaintWatch::Watch, this);
    return true;
}

void PaintWatch::Stop() {
    // Lets Stop be called again, as the destructor does, or after a Start that failed. The display
    // is closed only after the join because Watch uses it until it returns.
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    thread_.join();
    XCloseDisplay(connection_->display);
    delete connection_;
    connection_ = nullptr;
}

std::vector<Paint> PaintWatch::Take() {
    std::lock_guard hold(lock_);
    std::vector<Paint> taken;
    taken.swap(paints_);
    return taken;
}

void PaintWatch::Watch() {
    Display* display = connection_->display;
    pollfd events = {ConnectionNumber(display), POLLIN, 0};
    while (!stopping_) {
        // Xlib may already have read events from the socket into its own queue, where poll would
        // not see them, so the queue is checked first. The 50 ms timeout bounds how long an idle
        // thread takes to notice stopping_.
        if (XPending(display) == 0) {
            poll(&events, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != connection_->damageEvents + XDamageNotify) {
            continue;
        }
        const int64_t at = Now();
        // The damage is cleared before the pixels are read: a change that lands during the reading
        // then raises a new event instead of being lost. The time is taken earlier still, so that
        // reading the pixels does not delay it.
        XDamageSubtract(display, reinterpret_cast<XDamageNotifyEvent&>(event).damage, None, None);
        int mark = MarkOnScreen(display, connection_->window, connection_->picture);
        if (mark >= 0) {
            lastMark_ = mark;
        }
        // Locked only now, so that Take does not wait for the slow reading of pixels. Paints
        // without a mark are kept as -1, and PaintedFrames drops them.
        std::lock_guard hold(lock_);
        paints_.push_back({at, mark});
    }
}
