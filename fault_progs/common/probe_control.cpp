/*
 * Decides when the next probe is due and when a connection has to be dropped. set_probe_cycle must
 * run first, as it fills the four variables that the other functions share. A caller then waits as
 * long as delay_until_next_probe says and calls start_probe, which moves the grid on and counts
 * the probe.
 */
#include "fault_progs/common/probe_control.h"

#include <algorithm>
#include <climits>
#include <csignal>

#include "fault_progs/common/clock.h"
#include "fault_progs/common/quelm_mon.h"

namespace {

std::time_t probe_cycle_time = 0;
std::time_t next_probe_scheduled = 0;
int connect_cycle_count = 0;
int on_line_probe_count = 0;

// Slots that have passed are skipped, not made up, and the grid's origin never moves.
void advance_grid(std::time_t last_probe_started) {
    if (next_probe_scheduled <= last_probe_started) {
        // Rounds down: with a cycle of 60, a slot at 1000 and a start at 1130, skipped is 2 and
        // the next slot 1180.
        const std::time_t skipped = (last_probe_started - next_probe_scheduled) / probe_cycle_time;
        next_probe_scheduled += (skipped + 1) * probe_cycle_time;
    }
}

bool connect_cycle_complete(bool on_line) {
    // With a count of 2, on-line probes in a row give false, false, true; an off-line one starts
    // the count again.
    if (on_line && on_line_probe_count < connect_cycle_count) {
        ++on_line_probe_count;
        return false;
    }
    on_line_probe_count = 0;
    return on_line && connect_cycle_count > 0;
}

}  // namespace

bool set_probe_cycle(int cycle_seconds, int cycle_count) {
    probe_cycle_time = cycle_seconds;
    connect_cycle_count = cycle_count;
    next_probe_scheduled = wall_time();
    on_line_probe_count = 0;
    return cycle_seconds >= 1 && cycle_count >= 0;
}

int delay_until_next_probe() {
    const std::time_t delay = next_probe_scheduled - wall_time();
    return static_cast<int>(std::clamp<std::time_t>(delay, 0, INT_MAX));
}

bool start_probe(const std::string& instance, bool on_line) {
    // Taken before the heartbeat, so that a slow daemon does not cost a slot.
    const std::time_t last_probe_started = wall_time();
    if (!send_heartbeat(instance)) {
        fault_mon_exit(SIGTERM);
    }
    advance_grid(last_probe_started);
    return connect_cycle_complete(on_line);
}
