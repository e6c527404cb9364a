// The shell forks for a command that it runs, and so hides these things from the other tests.

#include "fault_progs/common/shell.h"

#include <unistd.h>

#include <csignal>

#include "fault_progs/common/signals.h"
#include "tests/support/sandbox.h"

namespace {

using Shell = Sandbox;

TEST_F(Shell, EveryWayToFailHasItsStatus) {
    EXPECT_EQ(run_command("exit 3"), 3);
    EXPECT_EQ(run_command("kill -KILL $$"), 137);
    errno = EINVAL;
    EXPECT_EQ(run_command("no-such-command 2>/dev/null"), 127);
    EXPECT_EQ(run_command("true " + std::string(200000, 'x')), 255) << "too long to start a shell";
}

TEST_F(Shell, ACommandStartsWithNoSignalBlocked) {
    sigset_t from_invoker;
    sigemptyset(&from_invoker);
    sigaddset(&from_invoker, SIGUSR1);
    sigprocmask(SIG_BLOCK, &from_invoker, nullptr);
    catch_stop_signals(_exit);

    ASSERT_EQ(run_command("exec grep SigBlk /proc/self/status >mask"), 0);
    EXPECT_EQ(read_text("mask"), "SigBlk:\t0000000000000000\n");
}

}  // namespace
