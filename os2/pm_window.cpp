// Window classes, the standard frame window (a GtkWindow holding the menu bar and the client,
// a GtkDrawingArea), window placement, repaints and system values. GTK's signals become the
// client's messages: size-allocate WM_SIZE, draw WM_ERASEBACKGROUND and WM_PAINT, the close
// button WM_CLOSE and a menu item WM_COMMAND.
#include "os2/pm_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtk/gtk.h>

namespace {

constexpr ULONG ClassCount = 8;
constexpr ULONG WindowCount = 8;
constexpr HWND FirstWindowHandle = 0x100;
// How long a placement waits for the window system to grant the new size (a window manager
// may refuse it); the client then learns the size it got.
constexpr guint PlacementTimeoutMilliseconds = 500;

struct WindowClass {
    bool used;
    char name[64];
    PFNWP procedure;
};

struct PlacementCall : MainThreadCall {
    HWND window;
    LONG x, y, cx, cy;
    ULONG flags;
    BOOL result;
};

struct Window {
    bool used;
    GtkWidget* widget; // the frame's GtkWindow or the client's drawing area
    HWND frame;
    HWND client;
    PFNWP procedure;
    // Client: the size last announced with WM_SIZE, the erase due after a new size and the
    // presentation space of the paint in progress.
    LONG width, height;
    bool erasePending;
    HPS paintSpace;
    // Client: a paint straight onto the window was left to GTK at this size (it stretches, or
    // the display shares no pixels); set back with the next size.
    bool paintsThroughGtk;
    // Frame: a WinSetWindowPos waiting for the size it asked for.
    PlacementCall* placement;
    LONG targetWidth, targetHeight;
    bool sizeAnnounced;
    guint placementTimer;
};

WindowClass Classes[ClassCount];
Window Windows[WindowCount];
std::atomic<bool> RepaintWanted[WindowCount];
std::atomic<bool> AnyRepaintWanted;
// System values, read by any thread, kept current by the main thread; the screen is the work
// area that WinSetWindowPos places windows in.
std::atomic<LONG> ScreenLeft, ScreenTop, ScreenWidth, ScreenHeight, MenuBarHeight;

LONG WindowIndex(HWND window) {
    if (window < FirstWindowHandle || window - FirstWindowHandle >= WindowCount) {
        return -1;
    }
    return static_cast<LONG>(window - FirstWindowHandle);
}

Window* FindWindow(HWND window) {
    LONG index = WindowIndex(window);
    return index >= 0 && Windows[index].used ? &Windows[index] : nullptr;
}

HWND NewWindow() {
    for (ULONG index = 0; index < WindowCount; ++index) {
        if (!Windows[index].used) {
            Windows[index] = Window{};
            Windows[index].used = true;
            return FirstWindowHandle + index;
        }
    }
    return NULLHANDLE;
}

gpointer HandleData(HWND window) {
    return GUINT_TO_POINTER(window);
}
HWND DataHandle(gpointer data) {
    return GPOINTER_TO_UINT(data);
}

const WindowClass* FindClass(PCSZ name) {
    for (const WindowClass& windowClass : Classes) {
        if (windowClass.used && std::strcmp(windowClass.name, name) == 0) {
            return &windowClass;
        }
    }
    return nullptr;
}

// The monitor that the pointer is on; the primary one (or the first) when the pointer's place
// is not known.
GdkMonitor* PointerMonitor(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    GdkMonitor* monitor = nullptr;
    if (pointer != nullptr) {
        gint x, y;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (monitor == nullptr) {
        monitor = gdk_display_get_primary_monitor(display);
    }
    return monitor != nullptr ? monitor : gdk_display_get_monitor(display, 0);
}

// The screen that windows are sized for and centred on: the work area of the monitor that the
// pointer is on, taken afresh whenever its size is asked for.
void RefreshScreenArea() {
    GdkRectangle area{0, 0, 0, 0};
    PmPointerWorkArea(&area);
    ScreenLeft = area.x;
    ScreenTop = area.y;
    ScreenWidth = area.width;
    ScreenHeight = area.height;
}

void StartScreenRefresh(MainThreadCall* call) {
    RefreshScreenArea();
    PmFinishCall(call);
}

void AnnounceSize(HWND client, Window& window, LONG width, LONG height) {
    MPARAM oldSize =
        MPFROM2SHORT(static_cast<USHORT>(window.width), static_cast<USHORT>(window.height));
    window.width = width;
    window.height = height;
    window.erasePending = true;
    window.paintsThroughGtk = false;
    PmSendMsg(client, WM_SIZE, oldSize,
              MPFROM2SHORT(static_cast<USHORT>(width), static_cast<USHORT>(height)));
}

bool PlacementReached(const Window& frame) {
    return gtk_widget_get_allocated_width(frame.widget) == frame.targetWidth &&
           gtk_widget_get_allocated_height(frame.widget) == frame.targetHeight;
}

// The placement is over: the client learns its size (if it has not yet) and the caller goes on.
void FinishPlacement(Window& frame) {
    if (frame.placementTimer != 0) {
        g_source_remove(frame.placementTimer);
        frame.placementTimer = 0;
    }
    PlacementCall* call = frame.placement;
    frame.placement = nullptr;
    Window* client = FindWindow(frame.client);
    if (!frame.sizeAnnounced && client != nullptr) {
        AnnounceSize(frame.client, *client, gtk_widget_get_allocated_width(client->widget),
                     gtk_widget_get_allocated_height(client->widget));
    }
    PmFinishCall(call);
}

gboolean OnPlacementTimeout(gpointer data) {
    Window* frame = FindWindow(DataHandle(data));
    if (frame != nullptr && frame->placement != nullptr) {
        frame->placementTimer = 0;
        FinishPlacement(*frame);
    }
    return G_SOURCE_REMOVE;
}

void OnClientSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
    HWND handle = DataHandle(data);
    Window* client = FindWindow(handle);
    if (client == nullptr) {
        return;
    }
    Window* frame = FindWindow(client->frame);
    if (allocation->width != client->width || allocation->height != client->height) {
        AnnounceSize(handle, *client, allocation->width, allocation->height);
        if (frame != nullptr) {
            frame->sizeAnnounced = true;
        }
    }
    if (frame != nullptr && frame->placement != nullptr && PlacementReached(*frame)) {
        FinishPlacement(*frame);
    }
}

gboolean OnClientDraw(GtkWidget* widget, cairo_t* context, gpointer data) {
    HWND handle = DataHandle(data);
    Window* client = FindWindow(handle);
    if (client == nullptr) {
        return FALSE;
    }
    RECTL whole{0, 0, gtk_widget_get_allocated_width(widget),
                gtk_widget_get_allocated_height(widget)};
    HPS space = GpiOpenPaintPS(context, whole.yTop);
    client->paintSpace = space;
    if (client->erasePending) {
        client->erasePending = false;
        if (PmSendMsg(handle, WM_ERASEBACKGROUND, MPFROMLONG(space), MPFROMP(&whole))) {
            WinFillRect(space, &whole, CLR_BACKGROUND);
        }
    }
    PmSendMsg(handle, WM_PAINT, nullptr, nullptr);
    client->paintSpace = NULLHANDLE;
    GpiClosePaintPS(space);
    return TRUE;
}

void OnMenuBarSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer) {
    MenuBarHeight = allocation->height;
}

gboolean OnFrameDelete(GtkWidget*, GdkEvent*, gpointer data) {
    Window* frame = FindWindow(DataHandle(data));
    if (frame != nullptr) {
        PmPostToMainQueue(frame->client != NULLHANDLE ? frame->client : DataHandle(data), WM_CLOSE,
                          nullptr, nullptr);
    }
    return TRUE;
}

// The menu item's id in the low 16 bits, the client window above them.
void OnMenuItemActivate(GtkMenuItem*, gpointer data) {
    uintptr_t packed = reinterpret_cast<uintptr_t>(data);
    PmPostToMainQueue(static_cast<HWND>(packed >> 16), WM_COMMAND,
                      MPFROM2SHORT(static_cast<USHORT>(packed & 0xFFFF), 0),
                      MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// "~" marks the mnemonic, GTK's "_"; a "_" of the text is doubled to stay a "_".
void MnemonicLabel(PCSZ text, char* label, size_t size) {
    size_t length = 0;
    for (; *text != '\0' && length + 2 < size; ++text) {
        if (*text == '_') {
            label[length++] = '_';
        }
        label[length++] = *text == '~' ? '_' : *text;
    }
    label[length] = '\0';
}

GtkWidget* BuildMenuBar(const RESMENU& menu, HWND client) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (ULONG index = 0; index < menu.itemCount; ++index) {
        const RESMENUITEM& item = menu.items[index];
        char label[256];
        MnemonicLabel(item.text, label, sizeof label);
        char* text = PmDisplayText(label);
        GtkWidget* menuItem = gtk_menu_item_new_with_mnemonic(text);
        g_free(text);
        uintptr_t packed = uintptr_t{client} << 16 | item.id;
        g_signal_connect(menuItem, "activate", G_CALLBACK(OnMenuItemActivate),
                         reinterpret_cast<gpointer>(packed));
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), menuItem);
    }
    g_signal_connect(bar, "size-allocate", G_CALLBACK(OnMenuBarSizeAllocate), nullptr);
    return bar;
}

// The menu bar asks for the width of all its items; held in a viewport without scroll bars it
// is cut off at the right instead, so that a frame may be as narrow as its client.
GtkWidget* ClippedToAnyWidth(GtkWidget* bar) {
    GtkWidget* clip = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(clip), GTK_POLICY_EXTERNAL,
                                   GTK_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(clip), bar);
    return clip;
}

GtkWidget* BuildClient(HWND client) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    g_signal_connect(area, "draw", G_CALLBACK(OnClientDraw), HandleData(client));
    g_signal_connect(area, "size-allocate", G_CALLBACK(OnClientSizeAllocate), HandleData(client));
    return area;
}

GtkWidget* BuildFrame(HWND frame, ULONG flags, PCSZ title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    char* text = PmDisplayText(title != nullptr ? title : "");
    gtk_window_set_title(GTK_WINDOW(window), text);
    g_free(text);
    gtk_window_set_resizable(GTK_WINDOW(window), (flags & FCF_SIZEBORDER) != 0);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), (flags & FCF_TASKLIST) == 0);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnFrameDelete), HandleData(frame));
    return window;
}

void ReleaseWindows(HWND frame, HWND client) {
    if (Window* window = FindWindow(client)) {
        window->used = false;
    }
    if (Window* window = FindWindow(frame)) {
        window->used = false;
    }
}

void ApplyPlacement(GtkWindow* window, ULONG flags, LONG x, LONG y, gint width, gint height) {
    if (flags & SWP_RESTORE) {
        gtk_window_deiconify(window);
        gtk_window_unmaximize(window);
    }
    if (flags & SWP_SIZE) {
        gtk_window_resize(window, width, height);
    }
    if (flags & SWP_MOVE) {
        gtk_window_move(window, ScreenLeft + x, ScreenTop + ScreenHeight - y - height);
    }
    if (flags & SWP_HIDE) {
        gtk_widget_hide(GTK_WIDGET(window));
    }
    if (flags & SWP_MINIMIZE) {
        gtk_window_iconify(window);
    }
    if (flags & SWP_MAXIMIZE) {
        gtk_window_maximize(window);
    }
}

// Waits for the size asked for when there is one; the caller goes on when it has come.
void AwaitPlacedSize(Window& frame, PlacementCall* call, gint width, gint height) {
    gint minimumWidth, minimumHeight;
    gtk_widget_get_preferred_width(frame.widget, &minimumWidth, nullptr);
    gtk_widget_get_preferred_height(frame.widget, &minimumHeight, nullptr);
    frame.placement = call;
    frame.targetWidth = std::max(width, std::max(minimumWidth, 1));
    frame.targetHeight = std::max(height, std::max(minimumHeight, 1));
    frame.sizeAnnounced = false;
}

void StartPlacement(MainThreadCall* base) {
    auto* call = static_cast<PlacementCall*>(base);
    HWND handle = call->window;
    Window* frame = FindWindow(handle);
    if (frame == nullptr || frame->client == NULLHANDLE || frame->placement != nullptr) {
        call->result = FALSE;
        PmFinishCall(call);
        return;
    }
    call->result = TRUE;
    ULONG flags = call->flags;
    GtkWindow* window = GTK_WINDOW(frame->widget);
    gint width, height;
    gtk_window_get_size(window, &width, &height);
    if (flags & SWP_SIZE) {
        width = std::max<gint>(call->cx, 1);
        height = std::max<gint>(call->cy, 1);
        AwaitPlacedSize(*frame, call, width, height);
    }
    ApplyPlacement(window, flags, call->x, call->y, width, height);
    // Showing the window allocates the new size at once, which may finish the call: from
    // here on `call` is only compared, never read.
    if (flags & SWP_SHOW) {
        gtk_widget_show(frame->widget);
    }
    if (flags & SWP_ACTIVATE) {
        gtk_window_present(window);
    }
    if (!(flags & SWP_SIZE)) {
        PmFinishCall(call);
    } else if (frame->placement != call) {
        return;
    } else if (PlacementReached(*frame) && gtk_widget_get_visible(frame->widget)) {
        FinishPlacement(*frame);
    } else {
        frame->placementTimer =
            g_timeout_add(PlacementTimeoutMilliseconds, OnPlacementTimeout, HandleData(handle));
    }
}

// A repaint that another thread asked for, painted at once straight onto the window: WM_PAINT
// with a presentation space of the window itself, without GTK's frame and its buffer. False
// when it is GTK's to do: the client needs erasing first, is not on the screen, or its paint
// was left undrawn (from then on until the next size).
bool PaintStraightOnto(HWND handle, Window& client) {
    if (client.procedure == nullptr || handle == client.frame || client.erasePending ||
        client.paintsThroughGtk || !gtk_widget_is_drawable(client.widget)) {
        return false;
    }
    HPS space = GpiOpenWindowPS(client.widget, gtk_widget_get_allocated_height(client.widget));
    if (space == NULLHANDLE) {
        return false;
    }
    client.paintSpace = space;
    PmSendMsg(handle, WM_PAINT, nullptr, nullptr);
    client.paintSpace = NULLHANDLE;
    bool drawn = GpiPaintDrawn(space);
    GpiClosePaintPS(space);
    client.paintsThroughGtk = !drawn;
    return drawn;
}

} // namespace

void PmPointerWorkArea(GdkRectangle* area) {
    GdkMonitor* monitor = PointerMonitor(gdk_display_get_default());
    if (monitor != nullptr) {
        gdk_monitor_get_workarea(monitor, area);
    }
}

MRESULT PmSendMsg(HWND handle, ULONG message, MPARAM mp1, MPARAM mp2) {
    Window* window = FindWindow(handle);
    if (window != nullptr && window->procedure != nullptr) {
        return window->procedure(handle, message, mp1, mp2);
    }
    return WinDefWindowProc(handle, message, mp1, mp2);
}

bool PmRepaintRequested() {
    return AnyRepaintWanted;
}

void PmServeRepaintRequests() {
    if (!AnyRepaintWanted.exchange(false)) {
        return;
    }
    for (ULONG index = 0; index < WindowCount; ++index) {
        if (RepaintWanted[index].exchange(false) && Windows[index].used &&
            !PaintStraightOnto(FirstWindowHandle + index, Windows[index])) {
            gtk_widget_queue_draw(Windows[index].widget);
        }
    }
}

BOOL WinRegisterClass(HAB, PCSZ className, PFNWP windowProcedure, ULONG, ULONG) {
    if (!PmOnMainThread() || className == nullptr ||
        std::strlen(className) >= sizeof Classes[0].name) {
        return FALSE;
    }
    for (WindowClass& windowClass : Classes) {
        if (!windowClass.used || std::strcmp(windowClass.name, className) == 0) {
            windowClass.used = true;
            std::strcpy(windowClass.name, className);
            windowClass.procedure = windowProcedure;
            return TRUE;
        }
    }
    return FALSE;
}

HWND WinCreateStdWindow(HWND, ULONG frameStyle, ULONG* createFlags, PCSZ clientClass, PCSZ title,
                        ULONG, HMODULE, ULONG resourceId, HWND* client) {
    ULONG flags = createFlags != nullptr ? *createFlags : 0;
    const WindowClass* windowClass = clientClass != nullptr ? FindClass(clientClass) : nullptr;
    const RESMENU* menu = (flags & FCF_MENU) ? PmFindMenu(resourceId) : nullptr;
    if (!PmOnMainThread() || (clientClass != nullptr && windowClass == nullptr) ||
        ((flags & FCF_MENU) && menu == nullptr)) {
        return NULLHANDLE;
    }
    HWND frameHandle = NewWindow();
    HWND clientHandle = windowClass != nullptr ? NewWindow() : NULLHANDLE;
    if (frameHandle == NULLHANDLE || (windowClass != nullptr && clientHandle == NULLHANDLE)) {
        ReleaseWindows(frameHandle, clientHandle);
        return NULLHANDLE;
    }
    RefreshScreenArea();
    Window& frame = Windows[WindowIndex(frameHandle)];
    frame.widget = BuildFrame(frameHandle, flags, title);
    frame.frame = frameHandle;
    frame.client = clientHandle;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(frame.widget), box);
    GtkWidget* bar = nullptr;
    if (menu != nullptr) {
        bar = BuildMenuBar(*menu, clientHandle);
        gtk_box_pack_start(GTK_BOX(box), ClippedToAnyWidth(bar), FALSE, FALSE, 0);
    }
    if (windowClass != nullptr) {
        Window& clientWindow = Windows[WindowIndex(clientHandle)];
        clientWindow.widget = BuildClient(clientHandle);
        clientWindow.frame = frameHandle;
        clientWindow.procedure = windowClass->procedure;
        clientWindow.erasePending = true;
        gtk_box_pack_start(GTK_BOX(box), clientWindow.widget, TRUE, TRUE, 0);
    }
    gtk_widget_show_all(box);
    if (bar != nullptr) {
        // Measured once shown: a hidden widget asks for no room.
        gint naturalHeight;
        gtk_widget_get_preferred_height(bar, nullptr, &naturalHeight);
        MenuBarHeight = naturalHeight;
    }
    if (clientHandle != NULLHANDLE && PmSendMsg(clientHandle, WM_CREATE, nullptr, nullptr)) {
        ReleaseWindows(frameHandle, clientHandle);
        gtk_widget_destroy(frame.widget);
        return NULLHANDLE;
    }
    // A hidden frame window exists in the window system too (it can be closed there).
    gtk_widget_realize(frame.widget);
    if (frameStyle & WS_VISIBLE) {
        gtk_widget_show(frame.widget);
    }
    if (client != nullptr) {
        *client = clientHandle;
    }
    return frameHandle;
}

BOOL WinDestroyWindow(HWND handle) {
    Window* window = FindWindow(handle);
    if (!PmOnMainThread() || window == nullptr) {
        return FALSE;
    }
    HWND frameHandle = window->frame != NULLHANDLE ? window->frame : handle;
    Window* frame = FindWindow(frameHandle);
    if (frame->placement != nullptr) {
        frame->placement->result = FALSE;
        frame->sizeAnnounced = true;
        FinishPlacement(*frame);
    }
    PmSendMsg(frameHandle, WM_DESTROY, nullptr, nullptr);
    if (frame->client != NULLHANDLE) {
        PmSendMsg(frame->client, WM_DESTROY, nullptr, nullptr);
    }
    GtkWidget* widget = frame->widget;
    ReleaseWindows(frameHandle, frame->client);
    gtk_widget_destroy(widget);
    return TRUE;
}

MRESULT WinDefWindowProc(HWND, ULONG message, MPARAM, MPARAM) {
    if (message == WM_CLOSE) {
        PmPostToMainQueue(NULLHANDLE, WM_QUIT, nullptr, nullptr);
    }
    return nullptr;
}

BOOL WinQueryWindowRect(HWND handle, RECTL* rectangle) {
    Window* window = PmOnMainThread() ? FindWindow(handle) : nullptr;
    if (window == nullptr) {
        return FALSE;
    }
    *rectangle = RECTL{0, 0, gtk_widget_get_allocated_width(window->widget),
                       gtk_widget_get_allocated_height(window->widget)};
    return TRUE;
}

BOOL WinInvalidateRect(HWND handle, const RECTL*, BOOL) {
    if (PmOnMainThread()) {
        Window* window = FindWindow(handle);
        if (window == nullptr) {
            return FALSE;
        }
        gtk_widget_queue_draw(window->widget);
        return TRUE;
    }
    LONG index = WindowIndex(handle);
    if (index < 0) {
        return FALSE;
    }
    RepaintWanted[index] = true;
    AnyRepaintWanted = true;
    PmWakeMainThread();
    return TRUE;
}

BOOL WinInvalidateRegion(HWND handle, HRGN, BOOL includeChildren) {
    return WinInvalidateRect(handle, nullptr, includeChildren);
}

HPS WinBeginPaint(HWND handle, HPS, RECTL* updateRectangle) {
    Window* window = PmOnMainThread() ? FindWindow(handle) : nullptr;
    if (window == nullptr || window->paintSpace == NULLHANDLE) {
        return NULLHANDLE;
    }
    if (updateRectangle != nullptr) {
        WinQueryWindowRect(handle, updateRectangle);
    }
    return window->paintSpace;
}

BOOL WinEndPaint(HPS presentationSpace) {
    return presentationSpace != NULLHANDLE;
}

BOOL WinSetWindowPos(HWND window, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG flags) {
    PlacementCall call{};
    call.start = StartPlacement;
    call.window = window;
    call.x = x;
    call.y = y;
    call.cx = cx;
    call.cy = cy;
    call.flags = flags;
    PmCallOnMainThread(&call);
    return call.result;
}

BOOL PmSetAccessibleText(HWND handle, PCSZ name, PCSZ description) {
    Window* window = PmOnMainThread() ? FindWindow(handle) : nullptr;
    if (window == nullptr || name == nullptr || description == nullptr) {
        return FALSE;
    }
    AtkObject* accessible = gtk_widget_get_accessible(window->widget);
    char* text = PmDisplayText(name);
    atk_object_set_name(accessible, text);
    g_free(text);
    text = PmDisplayText(description);
    atk_object_set_description(accessible, text);
    g_free(text);
    return TRUE;
}

LONG WinQuerySysValue(HWND, LONG index) {
    switch (index) {
    case SV_CXSCREEN:
    case SV_CYSCREEN: {
        MainThreadCall refresh{};
        refresh.start = StartScreenRefresh;
        PmCallOnMainThread(&refresh);
        return index == SV_CXSCREEN ? ScreenWidth : ScreenHeight;
    }
    case SV_CYMENU:
        return MenuBarHeight;
    default:
        return 0;
    }
}
