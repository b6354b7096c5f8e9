// The monotonic clock of the search's time limits, in whole milliseconds.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           1000000;
}
