// The monitor's start-up, in the order in which it happens.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fault_progs/common/action_list.h"
#include "fault_progs/common/clock.h"
#include "fault_progs/common/db_monitor.h"
#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/ha_utils.h"
#include "fault_progs/common/probe_control.h"
#include "fault_progs/common/quelm_mon.h"
#include "fault_progs/common/signals.h"

namespace {

using word_list = std::span<char* const>;

// The words after the mode and the logical host.
enum position : std::size_t {
    instance_word,
    poll_cycle_time_word,
    connect_cycle_count_word,
    time_out_word,
    restart_delay_word,
    action_file_word,
    dbms_log_file_word,
    first_module_word,
};

constexpr int default_start_delay_seconds = 15;

// Takes the mode and the logical host off the front of `words`. False when they are not there.
bool take_mode(word_list& words) {
    const std::string_view mode = words.size() >= 2 ? words[0] : "";
    if (mode != "-r" && mode != "-m") {
        return false;
    }
    logical_host = words[1];
    if (mode == "-r") {
        dbms_host = logical_host;
    }
    words = words.subspan(2);
    return true;
}

void check_usage(const char* program, bool has_mode, word_list words) {
    if (words.size() < first_module_word) {
        usage(program, "not enough parameters");
    }
    if (!has_mode) {
        usage(program, "Invalid parameters");
    }
    if (instance_name.starts_with('-')) {
        usage(program, "invalid option");
    }
}

int start_delay_seconds() {
    const int seconds = environment_number("HA_FM_DBMSPROBE_DELAY");
    return seconds < 0 ? default_start_delay_seconds : seconds;
}

bool register_with_framework() {
    if (!create_rpc_client()) {
        return false;
    }
    const std::optional<std::string> key = environment("DBMS_SERV_KEY");
    if (!key) {
        hasyslog(LOG_ERR, "4242", " can't get DBMS_SERV_KEY environment variable");
        fault_mon_exit(SIGTERM);
    }
    dbms_serv_key = to_int(*key);
    if (fault_mon_run_check(instance_name, the_pid)) {
        hasyslog(LOG_NOTICE, "2150",
                 "Another fault monitor is already running for the same instance");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "";
    word_list words = argc > 0 ? word_list(argv + 1, argv + argc) : word_list();

    make_daemon();
    catch_stop_signals(fault_mon_exit);

    verbose_mode = environment_number("QUELM_VERBOSE") != 0;
    debug_mode = environment_number("QUELM_DEBUG") != 0;
    const int start_delay = start_delay_seconds();
    const bool has_mode = take_mode(words);
    instance_name = words.empty() ? "unknown" : words[instance_word];
    the_pid = getpid();

    log_startup(program, instance_name, logical_host, verbose_mode, debug_mode, LOG_NOTICE, "2000",
                dbms_service);
    check_usage(program, has_mode, words);

    if (!set_probe_cycle(to_int(words[poll_cycle_time_word]),
                         to_int(words[connect_cycle_count_word]))) {
        hasyslog(LOG_ERR, "4200", "Invalid value for probe_cycle_time or connect_cycle_count!");
        return exit_bad_configuration;
    }
    const int time_out = to_int(words[time_out_word]);
    const int restart_delay = to_int(words[restart_delay_word]);
    if (time_out < 0 || restart_delay < 0) {
        hasyslog(LOG_ERR, "4210", "Negative values for time out or restart delay not allowed");
        return exit_bad_configuration;
    }

    action_list actions;
    if (!db_main(program, instance_name, words.subspan(first_module_word)) ||
        !read_action_file(actions, words[action_file_word])) {
        return exit_bad_configuration;
    }
    if (!register_with_framework()) {
        return exit_cannot_start;
    }
    if (start_delay != 0) {
        sleep_seconds(start_delay);
    }

    monitor_db(instance_name, time_out, restart_delay, actions, words[dbms_log_file_word]);

    deregister();
    log_shutdown();
    return EXIT_SUCCESS;
}
