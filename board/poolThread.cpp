/*
 * Runs each pool thread as a loop that reports idle, sleeps until it is handed work, runs it with
 * the mutex released and repeats. waitUntilIdle and wakeWorker are the other side of that
 * hand-over.
 */
#include "board/poolThread.h"

#include <system_error>

bool startSystemThread(std::thread& thread, std::function<void()> body) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

threadStarterFunction startThread = startSystemThread;

namespace {

// The body of w's thread: report idle, wait for work, do it, until told to quit.
void handOverLoop(poolThread* w, const std::function<void()>& work) {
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

}  // namespace

bool poolThread::startWorking(std::function<void()> work) {
    if (!startThread(thread, [this, work = std::move(work)] { handOverLoop(this, work); })) return false;
    // busy starts true, so this returns only once the loop's first pass has cleared it.
    waitUntilIdle(this);
    return true;
}

poolThread::~poolThread() {
    if (!started()) return;
    {
        std::lock_guard lock(mutex);
        quitting = true;
        // busy must be set too, because the waiting thread's predicate reads only busy and checks
        // quitting after it wakes.
        busy = true;
    }
    cv.notify_one();
    thread.join();
}

void waitUntilIdle(poolThread* w) {
    std::unique_lock lock(w->mutex);
    w->cv.wait(lock, [w] { return !w->busy; });
}

void wakeWorker(poolThread* w) {
    {
        std::lock_guard lock(w->mutex);
        w->busy = true;
    }
    w->cv.notify_one();
}
