#include "fault_progs/common/signals.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>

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
    pthread_sigmask(SIG_SETMASK, &action.sa_mask, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Had the invoker ignored SIGCHLD, the exit status of every command would be lost.
    std::signal(SIGCHLD, SIG_DFL);
}

signal_scope::signal_scope(stop_signals wanted) {
    const sigset_t set = stop_signal_set();
    pthread_sigmask(static_cast<int>(wanted), &set, &previous_);
}

signal_scope::~signal_scope() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void admit_pending_stop_signal() {
    const signal_scope for_a_moment(stop_signals::admitted);
}

void call_interruptibly(const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    try {
        // The thread inherits the held signals. It is joined only once they are held here again,
        // because joining may enter the allocator.
        const std::jthread caller(std::ref(task));
        const signal_scope waiting(stop_signals::admitted);
        done.wait();
    } catch (const std::system_error&) {
        task();
        admit_pending_stop_signal();
    }
    done.get();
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
