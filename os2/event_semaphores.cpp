// Event semaphores: a fixed table of slots, each with its own lock. An unnamed semaphore is the
// slot's post count and condition variable; a named one is a POSIX semaphore (named_semaphores).
// Every call checks the handle's generation under the slot's lock, so a semaphore closed by one
// thread is ERROR_INVALID_HANDLE for a post that another thread makes after it, never a crash.
// The slots are never destroyed: a thread may still wait on one while the process ends.
#include "os2/dos_internal.h"
#include <pthread.h>

namespace {

constexpr size_t MaxEventSemaphores = 64;

struct EventSlot {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t posted = PTHREAD_COND_INITIALIZER;
    ULONG generation = 0;
    bool inUse = false;
    ULONG opens = 0;   // DosCreateEventSem and DosOpenEventSem less DosCloseEventSem
    ULONG waiters = 0; // threads in DosWaitEventSem: closing is ERROR_SEM_BUSY meanwhile
    ULONG postCount = 0;
    bool named = false;
    OsNamedEvent shared;
};

pthread_mutex_t TableLock = PTHREAD_MUTEX_INITIALIZER;
EventSlot Slots[MaxEventSemaphores];

// Locks and returns the slot of a live handle, or null.
EventSlot* LockSlot(HEV semaphore) {
    size_t index = OsHandleIndex(semaphore);
    if (index >= MaxEventSemaphores) {
        return nullptr;
    }
    EventSlot* slot = &Slots[index];
    pthread_mutex_lock(&slot->lock);
    if (!slot->inUse || slot->generation != OsHandleGeneration(semaphore)) {
        pthread_mutex_unlock(&slot->lock);
        return nullptr;
    }
    return slot;
}

// Locks and returns a free slot, or null when all are taken.
EventSlot* LockFreeSlot() {
    for (EventSlot& slot : Slots) {
        pthread_mutex_lock(&slot.lock);
        if (!slot.inUse) {
            return &slot;
        }
        pthread_mutex_unlock(&slot.lock);
    }
    return nullptr;
}

HEV HandleOf(const EventSlot* slot) {
    return OsMakeHandle(static_cast<size_t>(slot - Slots), slot->generation);
}

// Puts a new semaphore into a free slot; `shared` is the named semaphore, if any, already made.
APIRET Enter(const OsNamedEvent* shared, ULONG postCount, HEV* semaphore) {
    pthread_mutex_lock(&TableLock);
    EventSlot* slot = LockFreeSlot();
    pthread_mutex_unlock(&TableLock);
    if (slot == nullptr) {
        return ERROR_TOO_MANY_HANDLES;
    }
    slot->inUse = true;
    slot->opens = 1;
    slot->waiters = 0;
    slot->postCount = postCount;
    slot->named = shared != nullptr;
    slot->shared = shared != nullptr ? *shared : OsNamedEvent{};
    *semaphore = HandleOf(slot);
    pthread_mutex_unlock(&slot->lock);
    return NO_ERROR;
}

APIRET EnterNamed(APIRET made, OsNamedEvent* shared, HEV* semaphore) {
    if (made != NO_ERROR) {
        return made;
    }
    APIRET result = Enter(shared, 0, semaphore);
    if (result != NO_ERROR) {
        OsCloseNamedEvent(shared);
    }
    return result;
}

APIRET PostUnnamed(EventSlot* slot) {
    if (slot->postCount >= OsMaxPostCount) {
        return ERROR_TOO_MANY_POSTS;
    }
    APIRET result = slot->postCount > 0 ? ERROR_ALREADY_POSTED : NO_ERROR;
    ++slot->postCount;
    pthread_cond_broadcast(&slot->posted);
    return result;
}

APIRET WaitUnnamed(EventSlot* slot, ULONG timeoutMilliseconds) {
    timespec deadline = OsDeadlineAfter(timeoutMilliseconds);
    while (slot->postCount == 0) {
        if (timeoutMilliseconds == SEM_IMMEDIATE_RETURN) {
            return ERROR_TIMEOUT;
        }
        if (timeoutMilliseconds == SEM_INDEFINITE_WAIT) {
            pthread_cond_wait(&slot->posted, &slot->lock);
        } else if (pthread_cond_clockwait(&slot->posted, &slot->lock, CLOCK_MONOTONIC, &deadline) !=
                       0 &&
                   slot->postCount == 0) {
            return ERROR_TIMEOUT;
        }
    }
    return NO_ERROR;
}

// A named wait blocks outside the slot's lock; the waiter count keeps the slot open meanwhile.
APIRET WaitNamed(EventSlot* slot, ULONG timeoutMilliseconds) {
    pthread_mutex_unlock(&slot->lock);
    APIRET result = OsWaitNamedEvent(&slot->shared, timeoutMilliseconds);
    pthread_mutex_lock(&slot->lock);
    return result;
}

} // namespace

APIRET DosCreateEventSem(PCSZ name, HEV* semaphore, ULONG attributes, BOOL initiallyPosted) {
    OsLayerCall call;
    if (semaphore == nullptr || (attributes & ~DC_SEM_SHARED) != 0 || initiallyPosted > TRUE) {
        return ERROR_INVALID_PARAMETER;
    }
    if (name == nullptr) {
        return Enter(nullptr, initiallyPosted == TRUE ? 1 : 0, semaphore);
    }
    OsNamedEvent shared;
    return EnterNamed(OsCreateNamedEvent(name, initiallyPosted == TRUE, &shared), &shared,
                      semaphore);
}

APIRET DosOpenEventSem(PCSZ name, HEV* semaphore) {
    OsLayerCall call;
    if (semaphore == nullptr || (name != nullptr && *semaphore != 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (name != nullptr) {
        OsNamedEvent shared;
        return EnterNamed(OsOpenNamedEvent(name, &shared), &shared, semaphore);
    }
    EventSlot* slot = LockSlot(*semaphore);
    if (slot == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    ++slot->opens;
    pthread_mutex_unlock(&slot->lock);
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV semaphore) {
    OsLayerCall call;
    EventSlot* slot = LockSlot(semaphore);
    if (slot == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    APIRET result = slot->named ? OsPostNamedEvent(&slot->shared) : PostUnnamed(slot);
    pthread_mutex_unlock(&slot->lock);
    return result;
}

APIRET DosResetEventSem(HEV semaphore, ULONG* postCount) {
    OsLayerCall call;
    if (postCount == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    EventSlot* slot = LockSlot(semaphore);
    if (slot == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    APIRET result = NO_ERROR;
    if (slot->named) {
        result = OsResetNamedEvent(&slot->shared, postCount);
    } else {
        *postCount = slot->postCount;
        result = slot->postCount == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
        slot->postCount = 0;
    }
    pthread_mutex_unlock(&slot->lock);
    return result;
}

APIRET DosWaitEventSem(HEV semaphore, ULONG timeoutMilliseconds) {
    OsLayerCall call;
    OsLayerWait wait;
    EventSlot* slot = LockSlot(semaphore);
    if (slot == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    ++slot->waiters;
    APIRET result =
        slot->named ? WaitNamed(slot, timeoutMilliseconds) : WaitUnnamed(slot, timeoutMilliseconds);
    --slot->waiters;
    pthread_mutex_unlock(&slot->lock);
    return result;
}

APIRET DosCloseEventSem(HEV semaphore) {
    OsLayerCall call;
    EventSlot* slot = LockSlot(semaphore);
    if (slot == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    APIRET result = NO_ERROR;
    if (slot->waiters > 0) {
        result = ERROR_SEM_BUSY;
    } else if (--slot->opens == 0) {
        if (slot->named) {
            OsCloseNamedEvent(&slot->shared);
        }
        slot->inUse = false;
        slot->generation = OsNextGeneration(slot->generation);
    }
    pthread_mutex_unlock(&slot->lock);
    return result;
}

ULONG OsEventSemWaiters(HEV semaphore) {
    EventSlot* slot = LockSlot(semaphore);
    if (slot == nullptr) {
        return 0;
    }
    ULONG waiters = slot->waiters;
    pthread_mutex_unlock(&slot->lock);
    return waiters;
}
