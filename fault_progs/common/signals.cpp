#include "fault_progs/common/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGQUIT);
    return set;
}

void child_died(int /*sig*/, siginfo_t* /*info*/, void* /*context*/) {
    const int interrupted_errno = errno;
    waitpid(-1, nullptr, WNOHANG);
    errno = interrupted_errno;
}

}  // namespace

void catch_stop_signals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = stop_signal_set();

    // The whole mask is set, so that nothing that our invoker blocked passes on to a command.
    sigprocmask(SIG_SETMASK, &action.sa_mask, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Had the invoker ignored SIGCHLD, the exit status of every command would be lost.
    std::signal(SIGCHLD, SIG_DFL);
}

signal_scope::signal_scope(stop_signals wanted) {
    const sigset_t set = stop_signal_set();
    sigprocmask(static_cast<int>(wanted), &set, &previous_);
}

signal_scope::~signal_scope() {
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void admit_pending_stop_signal() {
    const signal_scope for_a_moment(stop_signals::admitted);
}

void exit_within_a_second() {
    std::signal(SIGALRM, [](int) { _exit(EXIT_SUCCESS); });
    alarm(1);
}

void set_signal() {
    struct sigaction action {};
    action.sa_sigaction = child_died;
    action.sa_flags = SA_NOCLDSTOP | SA_NOCLDWAIT | SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}
