// The hand-over between the thread that gives out work and a pool thread (a
// search worker or a tuner worker).  Each pool thread has one mutex and one
// condition variable, serving both directions because at any moment only one
// side waits on it, and two flags guarded by the mutex: `busy` (work handed
// over and not finished, or the thread still starting) and `quitting`.
#pragma once

#include <mutex>

// Returns when w's thread waits for work.
template <typename poolThread>
void handOverWaitIdle(poolThread* w) {
    std::unique_lock lock(w->mutex);
    w->cv.wait(lock, [w] { return !w->busy; });
}

// Hands work to w's thread.
template <typename poolThread>
void handOverWake(poolThread* w) {
    {
        std::lock_guard lock(w->mutex);
        w->busy = true;
    }
    w->cv.notify_one();
}

// The body of w's thread: report idle, wait for work, do it, until told to quit.
template <typename poolThread, typename workFunction>
void handOverLoop(poolThread* w, workFunction work) {
    std::unique_lock lock(w->mutex);
    for (;;) {
        w->busy = false;
        w->cv.notify_one();
        w->cv.wait(lock, [w] { return w->busy; });
        if (w->quitting) return;
        lock.unlock();
        work();
        lock.lock();
    }
}

// Tells w's idle thread to end and joins it.
template <typename poolThread>
void handOverStop(poolThread* w) {
    {
        std::lock_guard lock(w->mutex);
        w->quitting = true;
        w->busy = true;
    }
    w->cv.notify_one();
    w->thread.join();
}
