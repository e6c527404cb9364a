// The monitor loop: wait, probe, judge, act.
#pragma once

#include <string>

#include "fault_progs/common/action_list.h"

// Returns only after a stop action; every other end is the orderly exit. A probe may take
// `time_out` seconds, and a restart within `restart_delay` seconds of the last becomes a take-over.
void monitor_db(const std::string& instance, int time_out, int restart_delay,
                const action_list& actions, const std::string& dbms_log_file);
