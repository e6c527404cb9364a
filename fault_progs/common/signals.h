// Where the stop signals, SIGTERM and SIGQUIT, may arrive.
//
// Their handler is the orderly exit itself, which never returns. So there is no flag to poll and
// no window between a test and a wait. What has to be arranged is only that the handler never
// finds the things that it uses half changed.
//
// The monitor holds both signals back and admits them only where it waits, or stands between two
// steps: in a sleep, for the probe child's reply, for a command, for the action file, for the
// thread described below. It is then outside the log, the RPC library and the allocator, and
// db_proc_pid is true. The fork of the probe child happens with the signals held, so neither side
// can mistake itself for the other. The price is that a signal sits out a call to this node's
// daemon, or a syslog daemon that has stopped reading.
//
// The RPC library blocks all signals while it waits, which for a dead node can be minutes. So a
// thread of its own creates a client or calls the other node's daemon. It never takes a stop
// signal, and is gone before the monitor goes on, so no fork meets it. The handler runs beside it:
// the thread does not log, has no use for the handle that deregisters, and waits with no lock that
// the exit needs.
//
// The probe child admits them everywhere but in the log, because a database call may never return.
// They can therefore strike inside the allocator, so the child's exit allocates nothing and runs
// no destructor. Should it block, say on a lock that the interrupted call holds, an alarm ends it.
#pragma once

#include <csignal>
#include <functional>

// Installs the handler, holds the stop signals back and ignores SIGPIPE.
void catch_stop_signals(void (*handler)(int));

enum class stop_signals { held = SIG_BLOCK, admitted = SIG_UNBLOCK };

// Holds or admits the stop signals until the end of the scope.
class signal_scope {
public:
    explicit signal_scope(stop_signals wanted);
    signal_scope(const signal_scope&) = delete;
    signal_scope& operator=(const signal_scope&) = delete;
    ~signal_scope();

private:
    sigset_t previous_{};
};

// Lets in a stop signal that has been held back. For use before a step that may take long.
void admit_pending_stop_signal();

// Makes `call` in a thread and waits for it with the stop signals admitted. The process may exit
// meanwhile, so `call` must use nothing that a static destructor frees. When no thread can be had,
// the call is made all the same, and a signal sits it out.
void call_interruptibly(const std::function<void()>& call);

// Ends the process with status 0 in a second from now, wherever it is then.
void exit_within_a_second();

// Installs the probe child's SIGCHLD handler, so that processes which the database client starts
// leave no zombies. It interrupts system calls.
void set_signal();
