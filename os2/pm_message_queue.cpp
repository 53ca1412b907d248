// Anchor blocks, message queues and the message loop on GTK's main context. The main thread's
// queue is a fixed ring that WinGetMsg serves between iterations of the GTK main loop; other
// threads reach the main thread through one GLib source that runs the work they hand over
// (MainThreadCall) and the repaints they ask for, woken by g_main_context_wakeup.
#include "os2/pm_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <gtk/gtk.h>
#include <pthread.h>

namespace {

constexpr ULONG AnchorBlockCount = 8;
constexpr ULONG QueueCount = 8;
constexpr ULONG QueueLength = 64;
constexpr HMQ FirstQueueHandle = 0x500;

struct MessageQueue {
    bool used;
    bool servedByMainLoop;
    QMSG ring[QueueLength];
    ULONG head;
    ULONG count;
};

// Guards the anchor blocks, the queues and the hand-over slot; no destructor runs at exit,
// so a thread still waiting when the process ends finds it intact.
pthread_mutex_t StateLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t CallFinished = PTHREAD_COND_INITIALIZER;
bool AnchorBlockUsed[AnchorBlockCount];
MessageQueue Queues[QueueCount];
HMQ MainQueue;
MainThreadCall* HandedOverCall;

std::atomic<bool> MainThreadKnown;
pthread_t MainThread;

struct Locked {
    Locked() { pthread_mutex_lock(&StateLock); }
    ~Locked() { pthread_mutex_unlock(&StateLock); }
};

MessageQueue* FindQueue(HMQ queue) {
    ULONG index = queue - FirstQueueHandle;
    if (queue < FirstQueueHandle || index >= QueueCount || !Queues[index].used) {
        return nullptr;
    }
    return &Queues[index];
}

bool PushMessage(MessageQueue* queue, const QMSG& message) {
    if (queue->count == QueueLength) {
        return false;
    }
    queue->ring[(queue->head + queue->count) % QueueLength] = message;
    ++queue->count;
    return true;
}

// `handle` NULLHANDLE: the main thread's queue.
bool PostToQueue(HMQ handle, HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    bool wake;
    {
        Locked locked;
        MessageQueue* queue = FindQueue(handle != NULLHANDLE ? handle : MainQueue);
        QMSG entry{};
        entry.hwnd = window;
        entry.msg = message;
        entry.mp1 = mp1;
        entry.mp2 = mp2;
        if (queue == nullptr || !PushMessage(queue, entry)) {
            return false;
        }
        wake = queue->servedByMainLoop;
    }
    if (wake) {
        g_main_context_wakeup(nullptr);
    }
    return true;
}

bool PopMainMessage(QMSG* message) {
    Locked locked;
    MessageQueue* queue = FindQueue(MainQueue);
    if (queue == nullptr || queue->count == 0) {
        return false;
    }
    *message = queue->ring[queue->head];
    queue->head = (queue->head + 1) % QueueLength;
    --queue->count;
    return true;
}

// The call another thread handed over and the main thread has not begun yet, now begun.
MainThreadCall* TakeHandedOverCall() {
    Locked locked;
    if (HandedOverCall == nullptr || HandedOverCall->started) {
        return nullptr;
    }
    HandedOverCall->started = true;
    return HandedOverCall;
}

bool HandOverPending() {
    Locked locked;
    return (HandedOverCall != nullptr && !HandedOverCall->started) || PmRepaintRequested();
}

gboolean HandOverPrepare(GSource*, gint* timeout) {
    *timeout = -1;
    return HandOverPending();
}

gboolean HandOverCheck(GSource*) {
    return HandOverPending();
}

gboolean HandOverDispatch(GSource*, GSourceFunc, gpointer) {
    PmServeRepaintRequests();
    if (MainThreadCall* call = TakeHandedOverCall()) {
        call->start(call);
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs HandOverFuncs = {HandOverPrepare, HandOverCheck, HandOverDispatch,
                              nullptr,         nullptr,       nullptr};

bool OpenDisplay() {
    if (g_get_prgname() == nullptr) {
        g_set_prgname(program_invocation_short_name);
    }
    // Windows are painted with cairo alone: without GL, GTK leaves the GL driver unloaded
    // (with Mesa's llvmpipe some 50 MB). GTK reads the setting as it opens the display; the
    // programs the viewer's script starts do not inherit it.
    bool glChosen = g_getenv("GDK_GL") != nullptr;
    g_setenv("GDK_GL", "disable", FALSE);
    bool opened = gtk_init_check(nullptr, nullptr);
    if (!glChosen) {
        g_unsetenv("GDK_GL");
    }
    if (!opened) {
        const char* display = g_getenv("DISPLAY");
        std::fprintf(stderr, "%s: cannot open display: %s\n", program_invocation_short_name,
                     display != nullptr ? display : "");
        return false;
    }
    GSource* source = g_source_new(&HandOverFuncs, sizeof(GSource));
    g_source_attach(source, nullptr);
    g_source_unref(source);
    MainThread = pthread_self();
    MainThreadKnown = true;
    return true;
}

} // namespace

bool PmOnMainThread() {
    return MainThreadKnown && pthread_equal(pthread_self(), MainThread);
}

HAB WinInitialize(ULONG) {
    if (!MainThreadKnown && !OpenDisplay()) {
        return NULLHANDLE;
    }
    Locked locked;
    for (ULONG index = 0; index < AnchorBlockCount; ++index) {
        if (!AnchorBlockUsed[index]) {
            AnchorBlockUsed[index] = true;
            return index + 1;
        }
    }
    return NULLHANDLE;
}

BOOL WinTerminate(HAB anchorBlock) {
    Locked locked;
    if (anchorBlock == NULLHANDLE || anchorBlock > AnchorBlockCount ||
        !AnchorBlockUsed[anchorBlock - 1]) {
        return FALSE;
    }
    AnchorBlockUsed[anchorBlock - 1] = false;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB anchorBlock, LONG) {
    if (anchorBlock == NULLHANDLE) {
        return NULLHANDLE;
    }
    bool mainThread = PmOnMainThread();
    Locked locked;
    for (ULONG index = 0; index < QueueCount; ++index) {
        MessageQueue& queue = Queues[index];
        if (!queue.used) {
            queue = MessageQueue{};
            queue.used = true;
            queue.servedByMainLoop = mainThread && MainQueue == NULLHANDLE;
            if (queue.servedByMainLoop) {
                MainQueue = FirstQueueHandle + index;
            }
            return FirstQueueHandle + index;
        }
    }
    return NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ handle) {
    Locked locked;
    MessageQueue* queue = FindQueue(handle);
    if (queue == nullptr) {
        return FALSE;
    }
    queue->used = false;
    if (handle == MainQueue) {
        MainQueue = NULLHANDLE;
    }
    return TRUE;
}

BOOL WinPostQueueMsg(HMQ queue, ULONG message, MPARAM mp1, MPARAM mp2) {
    return queue != NULLHANDLE && PostToQueue(queue, NULLHANDLE, message, mp1, mp2);
}

BOOL PmPostToMainQueue(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    return PostToQueue(NULLHANDLE, window, message, mp1, mp2);
}

BOOL WinGetMsg(HAB, QMSG* message, HWND, ULONG, ULONG) {
    if (!PmOnMainThread()) {
        return FALSE;
    }
    while (!PopMainMessage(message)) {
        g_main_context_iteration(nullptr, TRUE);
    }
    return message->msg != WM_QUIT;
}

MRESULT WinDispatchMsg(HAB, const QMSG* message) {
    return PmSendMsg(message->hwnd, message->msg, message->mp1, message->mp2);
}

void PmWakeMainThread() {
    g_main_context_wakeup(nullptr);
}

void PmCallOnMainThread(MainThreadCall* call) {
    call->started = false;
    call->finished = false;
    if (!MainThreadKnown) {
        return; // no display: the call is left undone and the caller keeps its failure result
    }
    if (PmOnMainThread()) {
        call->started = true;
        call->start(call);
        while (!call->finished) {
            g_main_context_iteration(nullptr, TRUE);
        }
        return;
    }
    pthread_mutex_lock(&StateLock);
    while (HandedOverCall != nullptr) {
        pthread_cond_wait(&CallFinished, &StateLock);
    }
    HandedOverCall = call;
    pthread_mutex_unlock(&StateLock);
    PmWakeMainThread();
    pthread_mutex_lock(&StateLock);
    while (!call->finished) {
        pthread_cond_wait(&CallFinished, &StateLock);
    }
    pthread_mutex_unlock(&StateLock);
}

void PmFinishCall(MainThreadCall* call) {
    Locked locked;
    call->finished = true;
    if (HandedOverCall == call) {
        HandedOverCall = nullptr;
    }
    pthread_cond_broadcast(&CallFinished);
}
