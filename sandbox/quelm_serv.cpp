// usage: quelm_serv [SHUTDOWN_COMMAND...]
//
// The sandbox's stand-in for the framework's daemon. It keeps one registration for each instance,
// prints every call as a line, and runs SHUTDOWN_COMMAND when asked to shut a database down.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <string>

#include "quelm_rpc.h"

// The dispatcher that rpcgen makes; it calls the functions below.
extern "C" void quelm_prog_1(svc_req* request, SVCXPRT* transport);

namespace {

struct registration {
    pid_t pid = 0;
    std::time_t since = 0;
};

std::map<std::string, registration> monitors;
char** shutdown_command = nullptr;

// A null result would mean that no reply is sent.
int done = 0;
std::array<char, 8> unknown = {"unknown"};
char* unknown_text = unknown.data();

void print_call(const auto&... words) {
    std::array<char, HOST_NAME_MAX + 1> node{};
    gethostname(node.data(), node.size());
    std::cout << node.data() << " quelm_serv:";
    ((std::cout << ' ' << words), ...) << std::endl;
}

}  // namespace

// The answer is the time of the last heartbeat. A monitor that was killed is no longer registered.
long* get_status_1_svc(char* instance, svc_req* /*request*/) {
    static long answer = 0;
    print_call("GET_STATUS", instance);
    const registration& monitor = monitors[instance];
    answer = monitor.pid > 0 && kill(monitor.pid, 0) == 0 ? monitor.since : 0;
    return &answer;
}

int* set_status_1_svc(char* instance, int pid, long key, svc_req* /*request*/) {
    print_call("SET_STATUS", instance, pid, static_cast<std::int32_t>(key));
    monitors[instance] = {pid, std::time(nullptr)};
    return &done;
}

int* update_dbms_status_1_svc(char* instance, char* status, int dbms_error, svc_req* /*request*/) {
    print_call("UPDATE_DBMS_STATUS", instance, status, dbms_error);
    return &done;
}

void* shutdown_db_1_svc(char* instance, char* service, svc_req* /*request*/) {
    print_call("SHUTDOWN_DB", instance, service);
    pid_t pid = 0;
    if (*shutdown_command != nullptr &&
        posix_spawnp(&pid, *shutdown_command, nullptr, nullptr, shutdown_command, environ) == 0) {
        waitpid(pid, nullptr, 0);
    }
    return &done;
}

// The monitor never makes the remaining calls.

int* stop_monitor_1_svc(char* instance, svc_req* /*request*/) {
    print_call("STOP_MONITOR", instance);
    return &done;
}

void* start_monitor_1_svc(char* instance, char* service, int mode, svc_req* /*request*/) {
    print_call("START_MONITOR", instance, service, mode);
    return &done;
}

char** get_dbms_version_1_svc(char* instance, char* service, svc_req* /*request*/) {
    print_call("GET_DBMS_VERSION", instance, service);
    return &unknown_text;
}

char** query_dbms_status_1_svc(char* instance, svc_req* /*request*/) {
    print_call("QUERY_DBMS_STATUS", instance);
    return &unknown_text;
}

int main(int /*argc*/, char** argv) {
    shutdown_command = argv + 1;
    rpcb_unset(QUELM_PROG, QUELM_VERS, nullptr);
    if (svc_create(quelm_prog_1, QUELM_PROG, QUELM_VERS, "netpath") == 0) {
        std::cerr << "quelm_serv: cannot register with rpcbind\n";
        return EXIT_FAILURE;
    }
    svc_run();
    return EXIT_FAILURE;
}
