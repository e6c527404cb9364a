// What holds for the whole run. The probe child has its own copy from the fork on.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// The database's host in remote mode. None means local mode.
inline std::optional<std::string> dbms_host;

// The host named on the command line, in either mode. It only labels messages.
inline std::string logical_host;

inline std::string instance_name;
inline bool verbose_mode = false;
inline bool debug_mode = false;

// The monitor's process id, in the probe child too.
inline pid_t the_pid = 0;

// Sent to quelm_serv with the registration and every heartbeat.
inline std::int32_t dbms_serv_key = 0;

// The probe child's process id: -1 while there is none, and 0 in the child itself.
inline pid_t db_proc_pid = -1;
