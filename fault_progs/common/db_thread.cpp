#include "fault_progs/common/db_thread.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include "fault_progs/common/dbms_interface.h"
#include "fault_progs/common/globals.h"
#include "fault_progs/common/ha_log.h"
#include "fault_progs/common/signals.h"

namespace {

bool outstanding_message_flag = false;

bool make_pipe(unique_fd& read_end, unique_fd& write_end) {
    std::array<int, 2> fds{};
    if (pipe2(fds.data(), O_CLOEXEC) != 0) {
        hasyslog(LOG_ERR, "4150", "pipe() failed with %m");
        return false;
    }
    read_end = unique_fd(fds[0]);
    write_end = unique_fd(fds[1]);
    return true;
}

// Whether a read or write that returned `count` has moved a record. If not, errno says why.
bool moved_whole_record(ssize_t count) {
    if (count == sizeof(db_info)) {
        return true;
    }
    if (count >= 0) {
        errno = EPIPE;  // records move atomically, so the other side is gone or broken
    }
    return false;
}

void do_requested_work(db_info& record) {
    switch (record.db_state) {
    case DB_CONNECTING:
        dbms_connect(dbms_host, record.internal_error, record.dbms_error);
        break;
    case DB_ON_LINE:
        // An instance that is serving its users has proved itself, and is not written to.
        if (!dbms_statistics(record.internal_error, record.dbms_error) && record.dbms_error == 0) {
            dbms_test_transaction(dbms_host, record.internal_error, record.dbms_error);
        }
        break;
    case DB_DISCONNECTING:
        dbms_disconnect(record.internal_error, record.dbms_error);
        break;
    default:
        hasyslog(LOG_ERR, "4140", "DB Thread: Unknown state %d", record.db_state);
        record.internal_error = 1;
    }
}

void answer_requests(const pipe_ends& ends) {
    const signal_scope working(stop_signals::admitted);
    db_info record;
    while (receive_db_info(record, ends.from.get())) {
        hasyslog(LOG_DEBUG, "0100", "ha_db_thread: waking up, starting work...");
        do_requested_work(record);
        hasyslog(LOG_DEBUG, "0110", "DB: done with work");
        if (!send_db_info(record, ends.to.get())) {
            return;
        }
    }
}

}  // namespace

pid_t fork_db_process(pipe_ends& ends) {
    outstanding_message_flag = false;
    pipe_ends monitor;
    pipe_ends child;
    if (!make_pipe(monitor.from, child.to) || !make_pipe(child.from, monitor.to)) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        hasyslog(LOG_ERR, "4160", "fork failed with %m");
    } else if (pid == 0) {
        ends = std::move(child);
    } else {
        // Requests pile up behind a stuck child, and a full pipe must not stop the monitor too.
        fcntl(monitor.to.get(), F_SETFL, O_NONBLOCK);
        ends = std::move(monitor);
    }
    return pid;
}

void ha_db_thread(const pipe_ends& ends) {
    set_signal();
    hasyslog(LOG_DEBUG, "0090", "ha_db_thread: starting up with PID %d", getpid());
    answer_requests(ends);
    hasyslog(LOG_NOTICE, "2140", "ha_db_thread: exiting...");

    // Not exit: the client's own clean-up could wait for a database that no longer answers.
    _exit(EXIT_SUCCESS);
}

void disconnect_db_thread(pid_t pid, pipe_ends& ends) {
    if (pid > 1) {
        kill(pid, SIGQUIT);
    }
    ends = {};

    // This child has hardly ended yet. The one reaped is usually its predecessor.
    waitpid(-1, nullptr, WNOHANG);
    outstanding_message_flag = false;
}

bool send_db_info(const db_info& record, int to) {
    if (!moved_whole_record(TEMP_FAILURE_RETRY(write(to, &record, sizeof record)))) {
        hasyslog(LOG_ERR, "4120", "write of data structure through pipe failed with %m");
        return false;
    }
    outstanding_message_flag = true;
    return true;
}

bool receive_db_info(db_info& record, int from) {
    if (!moved_whole_record(TEMP_FAILURE_RETRY(read(from, &record, sizeof record)))) {
        hasyslog(LOG_ERR, "4130", "read of data structure through pipe failed with %m");
        return false;
    }
    outstanding_message_flag = false;
    return true;
}

bool outstanding_message() {
    return outstanding_message_flag;
}

void reset_outstanding_message() {
    outstanding_message_flag = false;
}
