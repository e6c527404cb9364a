/*
 * Wraps the standard clock and sleep, admitting stop signals for as long as the sleep lasts.
 */
#include "fault_progs/common/clock.h"

#include <chrono>
#include <thread>

#include "fault_progs/common/signals.h"

std::time_t wall_time() {
    return std::time(nullptr);
}

void sleep_seconds(int seconds) {
    const signal_scope waiting(stop_signals::admitted);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
