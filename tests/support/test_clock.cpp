#include "tests/support/test_clock.h"

#include "fault_progs/common/clock.h"
#include "fault_progs/common/signals.h"

std::time_t wall_time() {
    // Jan 01 2030, and less than the largest restart delay.
    constexpr std::time_t origin = 1893456000;
    return origin + test_clock_seconds;
}

void sleep_seconds(int seconds) {
    admit_pending_stop_signal();
    test_clock_seconds += seconds;
}
