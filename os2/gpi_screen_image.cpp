// Bitmaps whose pixels the X server shares (MIT-SHM): a paint of such a bitmap at its own size
// is one put of its pixels onto the window, with neither GTK's frame nor cairo in between. Only
// on X11 with the extension, a 24-bit true-colour screen and a server on this machine; elsewhere
// (Wayland, a remote display) there is none and the bitmaps live in ordinary memory.
#include "os2/pm_internal.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <algorithm>
#include <cairo-xlib.h>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/ipc.h>
#include <sys/shm.h>

struct ScreenImage {
    bool used;
    XImage* image;
    bool ownSegment; // false for an image on a store of shared pels
    XShmSegmentInfo own;
};

namespace {

constexpr int PelBits = 32;
// One for each bitmap that can exist at a time.
constexpr int ImageCount = 4;
ScreenImage Images[ImageCount];
// The stores of shared pels, kept until the program ends (the two pictures of the viewer).
constexpr int StoreCount = 2;
XShmSegmentInfo Stores[StoreCount];
size_t StoreBytes[StoreCount];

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

// Where user space of `context` is its X drawable's pels moved by whole pels: the offset.
bool WholePelOffset(cairo_t* context, int* x, int* y) {
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    double deviceX, deviceY;
    cairo_surface_get_device_offset(cairo_get_target(context), &deviceX, &deviceY);
    double offsetX = matrix.x0 + deviceX, offsetY = matrix.y0 + deviceY;
    if (matrix.xx != 1 || matrix.yy != 1 || matrix.xy != 0 || matrix.yx != 0 ||
        offsetX != std::floor(offsetX) || offsetY != std::floor(offsetY)) {
        return false;
    }
    *x = static_cast<int>(offsetX);
    *y = static_cast<int>(offsetY);
    return true;
}

// An image of the display's layout over `data` in `segment`; null where the server's layout of
// such an image is not rows of width RGB24 words.
XImage* NewImage(Display* x, Visual* visual, XShmSegmentInfo* segment, char* data, int width,
                 int height) {
    XImage* image = XShmCreateImage(x, visual, 24, ZPixmap, data, segment,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    bool usable = image != nullptr && image->bits_per_pixel == PelBits &&
                  image->byte_order == (G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst) &&
                  image->bytes_per_line == width * 4;
    if (!usable && image != nullptr) {
        image->data = nullptr;
        XDestroyImage(image);
    }
    return usable ? image : nullptr;
}

// A new segment of `bytes` that the server has attached; false, with nothing left over, where
// it cannot be made or attached. Its pages are mapped when first touched.
bool CreateSegment(Display* x, size_t bytes, XShmSegmentInfo* segment) {
    segment->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment->shmaddr = segment->shmid >= 0 ? static_cast<char*>(shmat(segment->shmid, nullptr, 0))
                                           : reinterpret_cast<char*>(-1);
    segment->readOnly = True;
    bool attached = segment->shmaddr != reinterpret_cast<char*>(-1) && Attach(x, segment);
    if (segment->shmid >= 0) {
        shmctl(segment->shmid, IPC_RMID, nullptr); // gone once both sides have let go of it
    }
    if (!attached && segment->shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(segment->shmaddr);
    }
    return attached;
}

// The store that holds `bytes` from `pels` on, else null.
XShmSegmentInfo* StoreHolding(const unsigned char* pels, size_t bytes) {
    for (int index = 0; index < StoreCount; ++index) {
        const auto* first = reinterpret_cast<const unsigned char*>(Stores[index].shmaddr);
        if (StoreBytes[index] != 0 && pels >= first && bytes <= StoreBytes[index] &&
            static_cast<size_t>(pels - first) <= StoreBytes[index] - bytes) {
            return &Stores[index];
        }
    }
    return nullptr;
}

cairo_rectangle_int_t Intersection(const cairo_rectangle_int_t& a, const cairo_rectangle_t& b) {
    int left = std::max(a.x, static_cast<int>(std::ceil(b.x)));
    int top = std::max(a.y, static_cast<int>(std::ceil(b.y)));
    int right = std::min(a.x + a.width, static_cast<int>(std::floor(b.x + b.width)));
    int bottom = std::min(a.y + a.height, static_cast<int>(std::floor(b.y + b.height)));
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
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
    shared->ownSegment = true;
    shared->image = NewImage(x, visual, &shared->own, nullptr, width, height);
    XImage* image = shared->image;
    if (image == nullptr) {
        return nullptr;
    }
    if (!CreateSegment(x, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
                       &shared->own)) {
        XDestroyImage(image);
        return nullptr;
    }
    image->data = shared->own.shmaddr;
    shared->used = true;
    return shared;
}

ScreenImage* GpiCreateScreenImageOn(unsigned char* pels, int width, int height) {
    Visual* visual = nullptr;
    Display* x = SharingDisplay(&visual);
    ScreenImage* shared = FreeImage();
    XShmSegmentInfo* store =
        StoreHolding(pels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (x == nullptr || shared == nullptr || store == nullptr) {
        return nullptr;
    }
    *shared = ScreenImage{};
    shared->image = NewImage(x, visual, store, reinterpret_cast<char*>(pels), width, height);
    shared->used = shared->image != nullptr;
    return shared->used ? shared : nullptr;
}

BYTE* GpiAllocSharedPels(ULONG bytes) {
    Visual* visual = nullptr;
    Display* x = PmOnMainThread() ? SharingDisplay(&visual) : nullptr;
    for (int index = 0; x != nullptr && bytes != 0 && index < StoreCount; ++index) {
        if (StoreBytes[index] == 0) {
            if (!CreateSegment(x, bytes, &Stores[index])) {
                return nullptr;
            }
            StoreBytes[index] = bytes;
            return reinterpret_cast<BYTE*>(Stores[index].shmaddr);
        }
    }
    return nullptr;
}

void GpiDestroyScreenImage(ScreenImage* shared) {
    if (shared == nullptr) {
        return;
    }
    if (shared->ownSegment) {
        Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        XShmDetach(x, &shared->own);
        XSync(x, False);
        shmdt(shared->own.shmaddr);
    }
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

bool GpiPutScreenImageOnPaint(ScreenImage* shared, cairo_t* context,
                              const cairo_rectangle_int_t& source, int targetX, int targetY) {
    cairo_surface_t* surface = cairo_get_target(context);
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int offsetX, offsetY;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_XLIB ||
        cairo_xlib_surface_get_display(surface) != x ||
        cairo_xlib_surface_get_depth(surface) != shared->image->depth ||
        !WholePelOffset(context, &offsetX, &offsetY)) {
        return false;
    }
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(context);
    if (clip->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }
    cairo_surface_flush(surface);
    Drawable drawable = cairo_xlib_surface_get_drawable(surface);
    GC graphics = DefaultGC(x, DefaultScreen(x));
    const cairo_rectangle_int_t target{targetX, targetY, source.width, source.height};
    for (int index = 0; index < clip->num_rectangles; ++index) {
        cairo_rectangle_int_t part = Intersection(target, clip->rectangles[index]);
        if (part.width > 0 && part.height > 0) {
            XShmPutImage(x, drawable, graphics, shared->image, source.x + part.x - targetX,
                         source.y + part.y - targetY, part.x + offsetX, part.y + offsetY,
                         static_cast<unsigned>(part.width), static_cast<unsigned>(part.height),
                         False);
        }
    }
    cairo_rectangle_list_destroy(clip);
    XSync(x, False); // as in GpiPutScreenImage
    cairo_surface_mark_dirty(surface);
    return true;
}
