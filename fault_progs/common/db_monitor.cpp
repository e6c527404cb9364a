// In three sections: one probe, its evaluation, and the loop around the two.

#include "fault_progs/common/db_monitor.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <new>
#include <string_view>

#include "fault_progs/common/clock.h"
#include "fault_progs/common/db_thread.h"
#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/frame_intf.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/ha_utils.h"
#include "fault_progs/common/probe_control.h"
#include "fault_progs/common/quelm_mon.h"
#include "fault_progs/common/scan_file.h"
#include "fault_progs/common/shell.h"
#include "fault_progs/common/signals.h"

namespace {

constexpr int max_sequence = 25000;
constexpr int max_immediate_probes = 4;
// Both statuses end the probe before the child is asked, but this one leaves no finding, while the
// next is recorded as the death of public_net.
constexpr int linkprobe_skip_status = 98;
constexpr int linkprobe_net_down_status = 99;
constexpr std::time_t config_grace_seconds = 600;
constexpr std::time_t fmstart_grace_seconds = 120;

// The number of the last request. A new child continues the numbering.
int probe_sequence = 0;

// Set by an action that needs time to work: the next probe waits for its slot in any case.
bool force_delay = false;

// Since when the database's node has been without a monitor, or when we last tried to start one.
// 0 while it has one.
std::time_t fmstart_time = 0;

// When the loop began.
std::time_t process_start = 0;

// ---- One probe ---------------------------------------------------------------------------------

// Not on the wall clock, a step of which would make a healthy database look late.
using deadline = std::chrono::steady_clock::time_point;

enum class reply_outcome { answered, timed_out, child_lost };

// Every loss of the child goes through here, so that the number and the pipes are given up
// together. With -1 the next ensure_child forks a new one.
void end_child(pipe_ends& child) {
    disconnect_db_thread(db_proc_pid, child);
    db_proc_pid = -1;
}

void ensure_child(db_info& record, pipe_ends& child) {
    // Signal 0 only asks whether the process exists. One that has ended but has not been waited
    // for still passes, and its loss then shows in the exchange over the pipe.
    if (db_proc_pid > 0 && kill(db_proc_pid, 0) != 0) {
        end_child(child);
    }
    if (db_proc_pid > 0) {
        return;
    }
    db_proc_pid = fork_db_process(child);
    // This branch runs in the new process. ha_db_thread must not return, or the child would go on
    // as a second monitor.
    if (db_proc_pid == 0) {
        ha_db_thread(child);
    } else if (db_proc_pid < 0) {
        // The number stays negative, so run_probe skips the exchange and the next probe tries the
        // fork again. The action table can react through its internal error column.
        record.internal_error = 1;
    } else {
        // A new child has no session yet, so whatever state the last one had reached no longer
        // holds.
        record.db_state = DB_CONNECTING;
    }
}

// False when the probe is to end here, without a word from the database.
bool check_network(const std::string& host, probe_findings& found) {
    const int status = run_command("linkprobe " + shell_word(host));
    if (status == linkprobe_net_down_status) {
        found.died = "public_net";
    }
    return status != linkprobe_net_down_status && status != linkprobe_skip_status;
}

// Returns as poll does.
int poll_for_input(int from, deadline until) {
    using namespace std::chrono;
    // ppoll rejects a negative timeout. A deadline that has passed becomes 0, which still picks up
    // a reply that is already there.
    const nanoseconds left = std::max<nanoseconds>(until - steady_clock::now(), 0ns);
    // Splits the rest into whole seconds and nanoseconds: 2.5 s becomes 2 and 500,000,000.
    const timespec timeout = {.tv_sec = duration_cast<seconds>(left).count(),
                              .tv_nsec = (left % 1s).count()};
    pollfd input = {.fd = from, .events = POLLIN, .revents = 0};

    // Stop signals are admitted just for the wait. The null mask in the call leaves the signal
    // mask as this scope has set it.
    const signal_scope waiting(stop_signals::admitted);
    return ppoll(&input, 1, &timeout, nullptr);
}

// Replaces `record` by the reply to it. Replies to requests that timed out earlier come first on
// the pipe and are passed over: they say nothing about the database as it is now.
reply_outcome await_reply(db_info& record, int from, deadline until) {
    if (debug_mode) {
        hasyslog(LOG_DEBUG, "0050", "MT: going into wait for DB thread");
    }
    // The deadline is a fixed point in time, so passing over old replies does not lengthen the
    // wait.
    for (;;) {
        const int ready = poll_for_input(from, until);
        if (debug_mode) {
            hasyslog(LOG_DEBUG, "0060", "MT: finished poll with %d", ready);
        }
        if (ready == 0) {
            return reply_outcome::timed_out;
        }
        if (ready < 0) {
            hasyslog(LOG_NOTICE, "2040", "MT: poll failed with %m");
            return reply_outcome::child_lost;
        }
        db_info reply;
        if (!receive_db_info(reply, from)) {
            return reply_outcome::child_lost;
        }
        // If request 7 timed out and 8 is now awaited, a late reply 7 is read and dropped here,
        // and the loop waits for 8 with the time that is left.
        if (reply.sequence == record.sequence) {
            record = reply;
            return reply_outcome::answered;
        }
    }
}

reply_outcome exchange_with_child(db_info& record, int time_out, const pipe_ends& child) {
    // While a message is outstanding no second request is sent. The wait is then for the number
    // that the record still carries from the last one.
    if (!outstanding_message()) {
        // The numbers run from 1 to 25000 and start over: 25000 % 25000 + 1 is 1. So 0, the value
        // in a fresh record, is never sent.
        probe_sequence = probe_sequence % max_sequence + 1;
        record.sequence = probe_sequence;
        if (!send_db_info(record, child.to.get())) {
            return reply_outcome::child_lost;
        }
    }
    // The time-out starts after the request has been written, and applies afresh when an older
    // request is waited for again.
    const deadline until = std::chrono::steady_clock::now() + std::chrono::seconds(time_out);
    return await_reply(record, child.from.get(), until);
}

void ask_child(db_info& record, probe_findings& found, int time_out, pipe_ends& child) {
    switch (exchange_with_child(record, time_out, child)) {
    case reply_outcome::answered:
        break;
    case reply_outcome::timed_out:
        // The record still holds what was asked, since await_reply overwrites it only with a
        // matching reply. The state tested below is therefore the one requested.
        found.timed_out = true;
        // A child that cannot even let go of its session is of no more use.
        if (record.db_state == DB_DISCONNECTING) {
            end_child(child);
        }
        reset_outstanding_message();
        break;
    case reply_outcome::child_lost:
        end_child(child);
        // The record keeps its state and error 0, so an entry can tell this case by the
        // process_died column.
        found.died = "quelm_local";
        break;
    }
}

// A failure is only logged: the action table has no column for it.
void ha_db_monitor_processes(const std::string& instance) {
    if (std::string_view(dbms_service) != "oracle") {
        return;
    }
    std::string line = "instcheck " + shell_word(instance);
    // An empty variable is treated like an unset one, so that no empty argument is passed to the
    // command.
    if (const std::string listener = environment("ORACLE_LISTENER").value_or("");
        !listener.empty()) {
        line += " " + shell_word(listener);
    }
    if (const int status = run_command(line); status != 0) {
        hasyslog(LOG_ERR, "4192", "%s failed with status %d : error %d", line.c_str(), status,
                 errno);
    }
}

// Gathers one probe's results in a fixed order: the child, the network, the database's answer,
// then the processes and the log or the remote monitor. The record carries the state from probe to
// probe, while the findings start empty each time.
probe_findings run_probe(const std::string& instance, db_info& record, int time_out,
                         pipe_ends& child, bool has_waited) {
    if (debug_mode) {
        hasyslog(LOG_DEBUG, "0040", "MT: starting new probe");
    }
    probe_findings found;
    // Both fields must be cleared before ensure_child, which sets internal_error when the fork
    // fails.
    record.dbms_error = 0;
    record.internal_error = 0;

    ensure_child(record, child);
    if (dbms_host && !check_network(*dbms_host, found)) {
        // The child has not been asked and the other monitor not pinged, so the record keeps its
        // state and only public_net may be noted.
        return found;
    }
    if (db_proc_pid > 0) {
        ask_child(record, found, time_out, child);
    }
    if (debug_mode) {
        hasyslog(LOG_DEBUG, "0070", "MT: done waiting for DB thread");
    }

    // Without a host the database is local. The log is scanned after the child has answered, so
    // that errors written during the exchange are judged together with their probe.
    if (!dbms_host) {
        ha_db_monitor_processes(instance);
        found.log_text = scan_log_file();
    } else if (has_waited || found.timed_out) {
        // During our first probes the other node's monitor may itself be starting still.
        if (ha_db_ping_remote(*dbms_host, instance, found.died)) {
            // The other monitor answered, so the waiting time before a start attempt begins anew
            // at its next failure.
            fmstart_time = 0;
        }
    }
    return found;
}

// ---- The evaluation ----------------------------------------------------------------------------

const char* db_state_str(db_state state) {
    switch (state) {
    case DB_DONT_CARE:
        return "don't care";
    case DB_CONNECTING:
        return "connecting";
    case DB_ON_LINE:
        return "on-line";
    case DB_DISCONNECTING:
        return "disconnecting";
    }
    // The state is copied from the pipe as a plain number, so a value outside the enumeration can
    // get this far.
    return "unknown";
}

void display_log_text(std::string_view text) {
    // Only the copies made for display need memory here. The view is this function's own, so the
    // caller's text stays whole for the matching.
    try {
        while (!text.empty()) {
            admit_pending_stop_signal();
            std::string line(take_until(text, "\n"));
            std::erase(line, '\0');  // it would hide the rest of the line
            hasyslog(LOG_INFO, "1070", "db_evaluate:           Log message    %s", line.c_str());
        }
    } catch (const std::bad_alloc&) {
        // The text is judged all the same.
    }
}

void display_state(const db_info& record, const probe_findings& found) {
    hasyslog(LOG_INFO, "1040", "db_evaluate: Data are: Old State      %s",
             db_state_str(record.db_state));
    hasyslog(LOG_INFO, "1050", "db_evaluate:           DBMS error     %d", record.dbms_error);
    hasyslog(LOG_INFO, "1060", "db_evaluate:           Process died   %s",
             std::string(found.died.value_or("*")).c_str());
    if (found.log_text) {
        display_log_text(*found.log_text);
    } else {
        hasyslog(LOG_INFO, "1080", "db_evaluate:           Log message    *");
    }
    hasyslog(LOG_INFO, "1090", "db_evaluate:           Time-Out       %d", found.timed_out);
    hasyslog(LOG_INFO, "1100", "db_evaluate:           Internal Error %d", record.internal_error);
}

// Host, instance and service are quoted for the shell but the verb is not, so it must be a plain
// word fixed in the code.
std::string quelm_call_line(std::string_view host, const std::string& instance, const char* verb) {
    return "quelm_call " + shell_word(host) + " " + shell_word(instance) + " " + verb + " " +
           shell_word(dbms_service);
}

void run_stop_command(const std::string& line) {
    if (run_command(line) != 0) {
        hasyslog(LOG_ERR, "4110", "%s failed", line.c_str());
    }
}

void restart_or_escalate(const std::string& instance, std::time_t& last_restart,
                         int restart_delay) {
    const std::time_t now = wall_time();
    // With a delay of 300, a restart at 1000 and a request at 1200 lead to a takeover, while a
    // request at 1300 is an ordinary restart again. A delay of 0 turns the escalation off.
    if (last_restart != 0 && restart_delay != 0 && now - last_restart < restart_delay) {
        hasyslog(LOG_ERR, "2060",
                 "db_evaluate: initiating DBMS service takeover (escalated repeated restart)");
        request_takeover(instance, dbms_host, dbms_service);
        // Forgets the last restart, so that the next request after a takeover starts over with a
        // plain restart.
        last_restart = 0;
        return;
    }
    // The time is noted even if the database is remote and nothing is restarted here, so repeated
    // requests escalate on that node too.
    last_restart = now;
    if (dbms_host) {
        hasyslog(LOG_NOTICE, "2070", "db_evaluate: restart requested, but database is remote");
    } else {
        hasyslog(LOG_ERR, "2080", "db_evaluate: restarting DBMS service");
        ha_db_restart(dbms_host);
    }
}

void stop_remote_monitors(const std::string& instance) {
    const std::optional<std::string> hosts = environment("HA_REMOTEHOST");
    if (!hosts) {
        hasyslog(LOG_ERR, "2110", "db_evaluate: cannot stop the remote fault monitor");
        return;
    }
    for (std::string_view rest = *hosts; !rest.empty();) {
        const std::string host(take_until(rest, " "));
        // Two blanks in a row yield an empty name, which is no host to call.
        if (host.empty()) {
            continue;
        }
        const std::string line = quelm_call_line(host, instance, "stop");
        if (debug_mode) {
            hasyslog(LOG_DEBUG, "0011", "MT: Shutting down fault monitor on %s : %s", host.c_str(),
                     line.c_str());
        }
        run_stop_command(line);
        if (debug_mode) {
            hasyslog(LOG_NOTICE, "0013", "Executed: %s", line.c_str());
        }
    }
}

void stop_service(const std::string& instance) {
    const std::string line =
        shell_word(dbms_service) + "_cfgswitch " + shell_word(instance) + " stop";
    // A failure here is only logged; the database is shut down regardless.
    if (const int status = run_command(line); status != 0) {
        hasyslog(LOG_ERR, "4110", "%s failed with exit code (%d)", line.c_str(), status);
    }
    if (dbms_host) {
        hasyslog(LOG_ERR, "2100", "db_evaluate: shutdown db requested, but database is remote");
        // The shutdown is left to the other node, where the database runs.
        run_stop_command(quelm_call_line(*dbms_host, instance, "shutdown"));
    } else {
        // They go first, or they would take the shutdown for a failure.
        stop_remote_monitors(instance);
        hasyslog(LOG_ERR, "2120", "db_evaluate: shutdown database %s", instance.c_str());
        request_shutdown(instance, dbms_service);
    }
}

void hold_back() {
    hasyslog(LOG_NOTICE, "2130", "db_evaluate: fault monitor died, but not restarting");
}

void reconfigure_if_due() {
    // A span of exactly 600 s is still held back. It counts from the start of the loop, not from
    // the first request.
    if (wall_time() - process_start <= config_grace_seconds) {
        hold_back();
        return;
    }
    run_command("clxadm -r -s " + shell_word(dbms_service));
}

// Never in local mode, where the monitor of the database's node is this one.
void start_remote_monitor_if_due(const std::string& instance) {
    // The first request only starts the clock and is then held back, as no time has passed. If it
    // comes at 1000, an attempt can be made from 1121 on.
    if (fmstart_time == 0) {
        fmstart_time = wall_time();
    }
    if (!dbms_host || wall_time() - fmstart_time <= fmstart_grace_seconds) {
        hold_back();
        return;
    }
    hasyslog(LOG_NOTICE, "2132", "Attempting to start fault monitor on %s node",
             dbms_host->c_str());
    run_command(quelm_call_line(*dbms_host, instance, "start"));
    // Together with the new start time below, this gives the other monitor time to come up: the
    // next probe waits for its slot, and the next attempt for more than 120 s.
    force_delay = true;
    fmstart_time = wall_time();
}

void carry_out(action_type action, const std::string& instance, const db_info& record,
               std::time_t& last_restart, int restart_delay) {
    switch (action) {
    case ACTION_NONE:
        if (verbose_mode) {
            hasyslog(LOG_INFO, "1030", "db_evaluate: --- No action to be taken ---");
        }
        // No action together with an internal error means that the probe could not tell, so the
        // last status is reported as unchanged.
        if (record.internal_error == 1) {
            report_status(instance, "NO_CHANGE", record.dbms_error);
        }
        break;
    case ACTION_RESTART:
        restart_or_escalate(instance, last_restart, restart_delay);
        report_status(instance, "FAULTED", record.dbms_error);
        force_delay = true;
        break;
    case ACTION_TAKEOVER:
        hasyslog(LOG_ERR, "2090", "db_evaluate: initiating DBMS service takeover");
        request_takeover(instance, dbms_host, dbms_service);
        report_status(instance, "FAULTED", record.dbms_error);
        force_delay = true;
        break;
    case ACTION_STOP:
        stop_service(instance);
        report_status(instance, "FAULTED", record.dbms_error);
        // No delay needs forcing here, because db_evaluate returns false after a stop and the loop
        // ends.
        break;
    case ACTION_CONFIG:
        reconfigure_if_due();
        break;
    case ACTION_FMSTART:
        start_remote_monitor_if_due(instance);
        break;
    }
}

// Judges one probe and acts on it. False after a stop action.
bool db_evaluate(const std::string& instance, db_info& record, const probe_findings& found,
                 const action_list& actions, std::time_t& last_restart, int restart_delay) {
    // A monitor that was told to stop during the probe announces no action that it will not take.
    admit_pending_stop_signal();
    if (verbose_mode) {
        display_state(record, found);
    }
    // The entry is chosen by the state as the probe left it; the new state is set only afterwards.
    // The order of the entries decides when several would match.
    const action_entry* entry = find_action(actions, record, found);
    if (entry == nullptr) {
        if (debug_mode) {
            hasyslog(LOG_DEBUG, "0080", "db_evaluate: no action entry found!");
        }
        // Without an entry the state stays as it is, no status is reported, and the monitor
        // carries on.
        return true;
    }
    // Comes before the status report, so a probe that takes the state from connecting to on-line
    // is reported as ONLINE at once.
    if (entry->new_db_state != DB_DONT_CARE) {
        record.db_state = entry->new_db_state;
    }
    if (record.db_state == DB_ON_LINE) {
        report_status(instance, "ONLINE", record.dbms_error);
    }
    if (entry->message) {
        hasyslog(entry->action == ACTION_NONE ? LOG_NOTICE : LOG_ERR, "2050",
                 "db_evaluate: --- %s ---", entry->message->c_str());
        log_action_message("2050", *entry->message);
    }
    carry_out(entry->action, instance, record, last_restart, restart_delay);
    return entry->action != ACTION_STOP;
}

// ---- The loop ----------------------------------------------------------------------------------

pid_t service_process_id() {
    const std::optional<std::string> text = environment("DBMS_SERV_PID");
    if (!text) {
        hasyslog(LOG_ERR, "2010", " can't get database service PID");
        // This call must not return, as the number is read from the missing text right after it.
        fault_mon_exit(SIGTERM);
    }
    return to_int(*text);
}

void exit_unless_alive(pid_t service_pid, const std::string& instance) {
    // Signal 0 delivers nothing. Any failure of the call counts as the death of the service.
    if (kill(service_pid, 0) != 0) {
        hasyslog(LOG_NOTICE, "2020",
                 "%s fmon has to commit suicide, because the database service %s has died",
                 dbms_service, instance.c_str());
        fault_mon_exit(SIGTERM);
    }
}

void wait_for_slot() {
    // The delay is worked out again after each sleep, so the loop leaves only when nothing remains
    // to be waited for.
    while (const int seconds = delay_until_next_probe()) {
        if (debug_mode) {
            hasyslog(LOG_DEBUG, "0010", "MT: going into sleep for %ds", seconds);
        }
        sleep_seconds(seconds);
        if (debug_mode) {
            hasyslog(LOG_DEBUG, "0020", "MT: Coming out of sleep call");
        }
    }
}

}  // namespace

// Runs until an action stops the service. Each round checks the service process, waits for a slot
// or follows up at once, runs one probe and evaluates it. The record is the thread through it all:
// the state left by one evaluation decides how the next probe is timed and what it asks.
void monitor_db(const std::string& instance, int time_out, int restart_delay,
                const action_list& actions, const std::string& dbms_log_file) {
    process_start = wall_time();
    if (!dbms_host) {
        // The scan is set up once, ahead of the first probe, and only in local mode, as run_probe
        // scans the log in no other.
        init_scan_log_file(dbms_log_file);
    }
    const pid_t service_pid = service_process_id();

    db_info record;
    pipe_ends child;
    db_state previous_state = DB_DONT_CARE;
    int burst_count = 0;
    bool has_waited = false;
    std::time_t last_restart = 0;

    for (bool go_on = true; go_on;) {
        exit_unless_alive(service_pid, instance);

        // A change of state is followed up at once, but a policy that never settles must not spin.
        if (record.db_state != previous_state && !force_delay &&
            burst_count < max_immediate_probes) {
            // The first probe is immediate, since connecting differs from the initial
            // DB_DONT_CARE. If the state changed every time, four probes would run at once and the
            // fifth would wait and reset the count.
            ++burst_count;
            if (debug_mode) {
                hasyslog(LOG_DEBUG, "0030", "MT: state change!");
            }
        } else {
            burst_count = 0;
            // The flag is used up here, so it delays a single probe.
            force_delay = false;
            wait_for_slot();
            has_waited = true;
        }
        // Taken before the state may be set to disconnecting below. A connection broken on purpose
        // thus counts as a change, and the next probe follows without a wait unless a delay is
        // forced or the burst is spent.
        previous_state = record.db_state;

        if (start_probe(instance, record.db_state == DB_ON_LINE)) {
            if (verbose_mode) {
                hasyslog(LOG_INFO, "1010", "Breaking DB connection for connectivity probe");
            }
            // The state travels to the child with the request, which is how it learns that it
            // should disconnect.
            record.db_state = DB_DISCONNECTING;
        }
        const probe_findings found = run_probe(instance, record, time_out, child, has_waited);
        go_on = db_evaluate(instance, record, found, actions, last_restart, restart_delay);
    }

    // The test is essential: kill with -1 would signal every process that the monitor may signal,
    // and with 0 its whole process group.
    if (db_proc_pid > 0) {
        kill(db_proc_pid, SIGTERM);
    }
    hasyslog(LOG_NOTICE, "2030", "%s fault monitor for %s exiting...", dbms_service,
             instance.c_str());
}
