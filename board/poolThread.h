// The engine's helper threads: starting one, and the pool thread that the
// search workers and the tuner's workers are built on.
//
// A pool thread and the thread that gives it work meet in a hand-over: one
// mutex and one condition variable, serving both directions because at any
// moment only one side waits on it, and two flags guarded by the mutex:
// `busy` (work handed over and not finished, or the thread still starting)
// and `quitting`.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The system may refuse a thread (resource limits, memory exhaustion): a
// starter gives false instead of an exception, and the caller decides how to
// carry on without it.
using threadStarterFunction = bool (*)(std::thread& thread, std::function<void()> body);

// Starts `thread` running `body`; false when no thread could be created.
// A variable so that tests can stand in for a system that runs out of
// threads.
extern threadStarterFunction startThread;

bool startSystemThread(std::thread& thread, std::function<void()> body);

// A thread that waits for work, does it, reports idle, and so on until it is
// told to quit.
class poolThread {
public:
    poolThread(const poolThread&) = delete;
    poolThread& operator=(const poolThread&) = delete;

    // Whether the thread runs: the system may have refused it.
    bool started() const { return thread.joinable(); }

    std::mutex mutex;
    std::condition_variable cv;
    bool quitting = false;  // guarded by mutex
    bool busy = true;       // guarded by mutex
    std::thread thread;

protected:
    poolThread() = default;
    // Tells the idle thread to end and joins it.
    ~poolThread();

    // Starts the thread, which then does `work` each time it is woken, and
    // returns once it waits for work; false when the system refused it.
    bool startWorking(std::function<void()> work);
};

// Returns when w's thread waits for work.
void waitUntilIdle(poolThread* w);
// Hands work to w's thread.
void wakeWorker(poolThread* w);
