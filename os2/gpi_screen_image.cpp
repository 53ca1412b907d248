// Bitmaps whose pixels the X server shares (MIT-SHM): a paint of such a bitmap at its own size
// is one put of its pixels onto the window, with neither GTK's frame nor cairo in between. Only
// on X11 with the extension, a 24-bit true-colour screen and a server on this machine; elsewhere
// (Wayland, a remote display) there is none and the bitmaps live in ordinary memory.
#include "os2/pm_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/ipc.h>
#include <sys/shm.h>

struct ScreenImage {
    bool used;
    XImage* image;
    XShmSegmentInfo segment;
};

namespace {

constexpr int PelBits = 32;
// One for each bitmap that can exist at a time.
constexpr int ImageCount = 4;
ScreenImage Images[ImageCount];

ScreenImage* FreeImage() {
    for (ScreenImage& image : Images) {
        if (!image.used) {
            return &image;
        }
    }
    return nullptr;
}

// The X display when it can share pixels in the layout of an RGB24 cairo surface (0x00RRGGBB
// words in this machine's byte order), else null.
Display* SharingDisplay(Visual** visual) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return nullptr;
    }
    Display* x = gdk_x11_display_get_xdisplay(display);
    Screen* screen = DefaultScreenOfDisplay(x);
    *visual = DefaultVisualOfScreen(screen);
    bool rgb24 = DefaultDepthOfScreen(screen) == 24 && (*visual)->red_mask == 0xFF0000 &&
                 (*visual)->green_mask == 0x00FF00 && (*visual)->blue_mask == 0x0000FF;
    return rgb24 && XShmQueryExtension(x) ? x : nullptr;
}

// The server attaches the segment; a server elsewhere cannot, which it answers with an error
// that is caught here.
bool Attach(Display* x, XShmSegmentInfo* segment) {
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XShmAttach(x, segment);
    XSync(x, False);
    return gdk_x11_display_error_trap_pop(display) == 0;
}

} // namespace

ScreenImage* GpiCreateScreenImage(int width, int height) {
    Visual* visual = nullptr;
    Display* x = SharingDisplay(&visual);
    ScreenImage* shared = FreeImage();
    if (x == nullptr || shared == nullptr) {
        return nullptr;
    }
    *shared = ScreenImage{};
    XShmSegmentInfo& segment = shared->segment;
    shared->image = XShmCreateImage(x, visual, 24, ZPixmap, nullptr, &segment,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    XImage* image = shared->image;
    bool usable = image != nullptr && image->bits_per_pixel == PelBits &&
                  image->byte_order == (G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst) &&
                  image->bytes_per_line == width * 4;
    segment.shmid =
        usable ? shmget(IPC_PRIVATE,
                        static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
                        IPC_CREAT | 0600)
               : -1;
    segment.shmaddr = segment.shmid >= 0 ? static_cast<char*>(shmat(segment.shmid, nullptr, 0))
                                         : reinterpret_cast<char*>(-1);
    segment.readOnly = True;
    bool attached = segment.shmaddr != reinterpret_cast<char*>(-1) && Attach(x, &segment);
    if (segment.shmid >= 0) {
        shmctl(segment.shmid, IPC_RMID, nullptr); // gone once both sides have let go of it
    }
    if (!attached) {
        if (segment.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(segment.shmaddr);
        }
        if (image != nullptr) {
            XDestroyImage(image);
        }
        return nullptr;
    }
    image->data = segment.shmaddr;
    shared->used = true;
    return shared;
}

void GpiDestroyScreenImage(ScreenImage* shared) {
    if (shared == nullptr) {
        return;
    }
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XShmDetach(x, &shared->segment);
    XSync(x, False);
    shmdt(shared->segment.shmaddr);
    shared->image->data = nullptr; // not XDestroyImage's to free
    XDestroyImage(shared->image);
    shared->used = false;
}

unsigned char* GpiScreenImagePixels(ScreenImage* shared) {
    return reinterpret_cast<unsigned char*>(shared->image->data);
}

bool GpiPutScreenImage(ScreenImage* shared, GtkWidget* widget, const cairo_rectangle_int_t& source,
                       int targetX, int targetY) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    GdkWindow* window = gtk_widget_get_window(toplevel);
    gint left, top;
    // The widget's coordinates are the window's pels only at a scale of 1 (GDK_SCALE).
    if (window == nullptr || !GDK_IS_X11_WINDOW(window) ||
        gdk_window_get_scale_factor(window) != 1 ||
        gdk_visual_get_depth(gdk_window_get_visual(window)) != shared->image->depth ||
        !gtk_widget_translate_coordinates(widget, toplevel, targetX, targetY, &left, &top)) {
        return false;
    }
    Display* x = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    Drawable drawable = gdk_x11_window_get_xid(window);
    GC context = DefaultGC(x, DefaultScreen(x));
    XShmPutImage(x, drawable, context, shared->image, source.x, source.y, left, top,
                 static_cast<unsigned>(source.width), static_cast<unsigned>(source.height), False);
    // The server has taken the pixels when the round trip is over: only then may the next
    // paint write into them.
    XSync(x, False);
    return true;
}
