// The probe child, which does all database work so that the monitor never blocks on the database,
// and the two pipes on which it takes db_info records and answers each one, in order.
#pragma once

#include <sys/types.h>

#include "fault_progs/common/db_info.h"
#include "fault_progs/common/unique_fd.h"

// One process's ends of the two pipes.
struct pipe_ends {
    unique_fd to;
    unique_fd from;
};

// Makes the pipes and forks. Returns as fork does, with each process's own ends in `ends`, and logs
// a failure. A write to the monitor's end never blocks.
pid_t fork_db_process(pipe_ends& ends);

// The child's life: it answers requests until a pipe fails or a stop signal comes.
[[noreturn]] void ha_db_thread(const pipe_ends& ends);

// Tells the child to end, without waiting for it, and closes the pipes.
void disconnect_db_thread(pid_t pid, pipe_ends& ends);

// Each moves one whole record, or logs why not.
bool send_db_info(const db_info& record, int to);
bool receive_db_info(db_info& record, int from);

// True from a successful send until the next successful receive, reset or change of child.
bool outstanding_message();
void reset_outstanding_message();
