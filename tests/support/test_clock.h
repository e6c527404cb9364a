// The clock that tests link in place of the real one. It stands still, and a sleep moves it on.
#pragma once

#include <sys/mman.h>

#include <atomic>
#include <ctime>
#include <new>

// A number that starts at 0 and that the monitor shares with all its probe children.
inline std::atomic<std::time_t>& shared_number() {
    using number = std::atomic<std::time_t>;
    return *new (mmap(nullptr, sizeof(number), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0)) number(0);
}

inline std::atomic<std::time_t>& test_clock_seconds = shared_number();
