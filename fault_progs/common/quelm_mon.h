// The monitor as the framework sees it: its calls to quelm_serv, and its ways out.
//
// A call waits up to 25 seconds for its answer, and making a client for a silent host can take
// minutes. A stop signal has to wait only for a call to this node's daemon.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

constexpr int exit_cannot_start = 1;
constexpr int exit_bad_configuration = 2;

// Logs the reason and the usage line, and exits with status 1.
[[noreturn]] void usage(const char* program, const char* reason);

// The orderly exit of either process, and the handler of the stop signals. The monitor passes
// `sig` on to its probe child and deregisters. The exit status is 0.
[[noreturn]] void fault_mon_exit(int sig);

// Creates the client of this node's daemon, which the calls below use. Logs a failure.
bool create_rpc_client();

// True when another monitor is registered for the instance. Otherwise this one now is.
bool fault_mon_run_check(std::string instance, pid_t pid);

// Renews the registration. Logs a failure.
bool send_heartbeat(std::string instance);

// These two go unnoticed when they fail.
void report_status(std::string instance, std::string status, int dbms_error);
void request_shutdown(std::string instance, std::string service);

// Ends the registration, whether or not it is this monitor's, and destroys the client. Does
// nothing when there is no client.
void deregister();

// True when the daemon on `host` has a monitor registered for the instance. Otherwise the reason
// has been logged and `died` is "quelm_remote".
bool ha_db_ping_remote(const std::string& host, std::string instance,
                       std::optional<std::string_view>& died);
