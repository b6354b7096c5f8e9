// Starting the engine's helper threads.  The system may refuse a thread
// (resource limits, memory exhaustion); callers get false instead of an
// exception and decide how to carry on without it.
#pragma once

#include <functional>
#include <thread>

using threadStarterFunction = bool (*)(std::thread& thread, std::function<void()> body);

// Starts `thread` running `body`; false when no thread could be created.
// A variable so that tests can stand in for a system that runs out of
// threads.
extern threadStarterFunction startThread;

bool startSystemThread(std::thread& thread, std::function<void()> body);
