#include "fault_progs/common/quelm_mon.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/signals.h"
#include "quelm_rpc.h"

namespace {

struct client_destroyer {
    void operator()(CLIENT* client) const { clnt_destroy(client); }
};
using client_handle = std::unique_ptr<CLIENT, client_destroyer>;

client_handle rpc_client;

// No destructor runs for this one: the exit may come while a call on it is under way.
client_handle& remote_client = *new client_handle;

// When there is no client, `failure` says why. A stop signal that comes during the creation ends
// the process before it has the client.
client_handle create_client(const std::string& host, std::string& failure) {
    client_handle client;
    // The host's name is copied, because the exit frees the global.
    call_interruptibly([&client, &failure, host] {
        client.reset(clnt_create(host.c_str(), QUELM_PROG, QUELM_VERS, "netpath"));
        if (!client) {
            failure = clnt_spcreateerror(host.c_str());  // only this thread knows the reason
        }
    });
    int socket = -1;
    if (client && clnt_control(client.get(), CLGET_FD, &socket)) {
        fcntl(socket, F_SETFD, FD_CLOEXEC);
    }
    return client;
}

// The handle for one more call. A stop signal goes first: it has to sit out a call that is under
// way, but not a whole series of them.
CLIENT* next_call_on(const client_handle& client) {
    admit_pending_stop_signal();
    return client.get();
}

// The answer has 32 bits on the wire, and the library does not extend their sign.
const char* shown_as_time(long answer) {
    const std::time_t seconds = static_cast<std::int32_t>(answer);
    return std::ctime(&seconds);
}

bool remote_monitor_registered(const std::string& host, std::string instance) {
    std::string failure;
    if (!remote_client) {
        remote_client = create_client(host, failure);
    }
    if (!remote_client) {
        hasyslog(LOG_ERR, "4230", "could not establish connection to quelm_serv process on host %s",
                 failure.c_str());
        return false;
    }
    const long* answer = nullptr;
    call_interruptibly([&] { answer = get_status_1(instance.data(), remote_client.get()); });
    if (answer == nullptr) {
        hasyslog(LOG_ERR, "4240", "%s",
                 clnt_sperror(remote_client.get(), "ha_db_ping_remote failed"));
        remote_client.reset();
        return false;
    }
    if (*answer == 0) {
        hasyslog(LOG_DEBUG, "0130", "ha_db_ping_remote: RPC call returned 0");
        return false;
    }
    hasyslog(LOG_DEBUG, "0120", "ha_db_ping_remote: RPC call returned %s", shown_as_time(*answer));
    return true;
}

}  // namespace

void usage(const char* program, const char* reason) {
    hasyslog(LOG_ERR, "4180", "%s: %s\n", program, reason);
    hasyslog(LOG_ERR, "4190",
             "%s: usage: %s {-r/-m} <loghost> instance_name poll_cycle_time connect_cycle_count "
             "time_out restart_delay action_file dbms_log_file %s\n",
             program, program, dbms_usage != nullptr ? dbms_usage : "");
    std::exit(exit_cannot_start);
}

void fault_mon_exit(int sig) {
    const bool in_probe_child = db_proc_pid == 0;
    if (in_probe_child) {
        exit_within_a_second();
    } else if (db_proc_pid > 0) {
        kill(db_proc_pid, sig);
    }
    hasyslog(LOG_NOTICE, "2160", "%s process received signal %d - terminating",
             in_probe_child ? "DB" : "main", sig);
    if (in_probe_child) {
        log_shutdown();
        _exit(EXIT_SUCCESS);
    }
    deregister();
    log_shutdown();
    std::exit(EXIT_SUCCESS);
}

bool create_rpc_client() {
    std::string failure;
    rpc_client = create_client("localhost", failure);
    if (!rpc_client) {
        hasyslog(LOG_ERR, "4220", "could not connect to quelm_serv on %s", failure.c_str());
    }
    return rpc_client != nullptr;
}

bool fault_mon_run_check(std::string instance, pid_t pid) {
    // No stop signal is let in before the answer: the exit would deregister the other monitor.
    const long* answer = get_status_1(instance.data(), rpc_client.get());
    if (answer != nullptr && *answer != 0) {
        hasyslog(LOG_DEBUG, "0140", "fault_mon_run_check got %s", shown_as_time(*answer));
        return true;
    }
    set_status_1(instance.data(), pid, dbms_serv_key, next_call_on(rpc_client));
    return false;
}

bool send_heartbeat(std::string instance) {
    const int* answer =
        set_status_1(instance.data(), the_pid, dbms_serv_key, next_call_on(rpc_client));
    if (answer == nullptr) {
        hasyslog(LOG_ERR, "4290", "%s",
                 clnt_sperror(rpc_client.get(), "RPC call set_status_1 to quelm_serv failed"));
    }
    return answer != nullptr;
}

void report_status(std::string instance, std::string status, int dbms_error) {
    update_dbms_status_1(instance.data(), status.data(), dbms_error, next_call_on(rpc_client));
}

void request_shutdown(std::string instance, std::string service) {
    shutdown_db_1(instance.data(), service.data(), next_call_on(rpc_client));
}

void deregister() {
    if (rpc_client) {
        set_status_1(instance_name.data(), 0, 0, rpc_client.get());
        rpc_client.reset();
    }
}

bool ha_db_ping_remote(const std::string& host, std::string instance,
                       std::optional<std::string_view>& died) {
    admit_pending_stop_signal();
    const bool registered = remote_monitor_registered(host, std::move(instance));
    if (!registered) {
        died = "quelm_remote";
    }
    return registered;
}
