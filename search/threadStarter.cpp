/*
 * Wraps thread creation so that a refused thread gives false instead of an escaping
 * std::system_error.
 */
#include "search/threadStarter.h"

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
