/*
 * Sends SIGTERM or SIGQUIT to a monitor, or to its probe child, at a moment when it is blocked,
 * and checks that it still ends with status 0. The tests first arrange the wait with long cycles,
 * stopped daemons, a FIFO or a sleeping command, confirm from the journal or the process state
 * that it has been reached, and signal only then. The journal afterwards shows whether the
 * instance was deregistered and that no action was begun.
 */
#include <chrono>
#include <csignal>

#include "tests/support/sandbox.h"

namespace {

using StopSignal = Node;

// No wait here would end by itself within the test's patience.
TEST_F(StopSignal, EndsBothProcessesInOrderWhereverTheyWait) {
    // Makes error 3113 run clxadm, which then sleeps, so that the last case catches the monitor
    // waiting for a command.
    write_actions({"*|3113|*|*|*|*|*|takeover"});
    command_does("clxadm", "exec sleep 1000");
    const struct {
        int sig;
        lines script;
        const char* waiting;
    } cases[] = {
        {SIGTERM, {"ok"}, "0010 MT: going into sleep"},
        {SIGQUIT, {"ok"}, "0010 MT: going into sleep"},
        {SIGTERM, {"hang"}, "connect at"},
        {SIGQUIT, {"hang"}, "connect at"},
        {SIGTERM, {"3113"}, "clxadm [-g]"},
    };
    for (const auto& [sig, script, waiting] : cases) {
        SCOPED_TRACE(waiting);
        clear_story();
        const pid_t monitor = start({.script = script,
                                     .numbers = "1000 0 1000 0",
                                     .environment = "QUELM_DEBUG=1",
                                     .program = "scripted_fmon_real_time"});
        ASSERT_TRUE(await({waiting}));
        // The child has to be looked up before the signal, since it is found through its living
        // parent.
        const pid_t child = probe_child_of(monitor);
        kill(monitor, sig);
        EXPECT_EQ(exit_status(monitor), 0);
        EXPECT_EQ(exit_status(child), 0);

        const std::string received = " process received signal " + std::to_string(sig);
        // Both processes report the signal and their shutdown, but the deregistration stands there
        // only once. The order is open because they end side by side.
        EXPECT_THAT(story({"21", "41", "SET_STATUS ORA1 0"}),
                    testing::UnorderedElementsAre("2160 main" + received + " - terminating",
                                                  "2160 DB" + received + " - terminating",
                                                  "SET_STATUS ORA1 0 0", "2170 shutting down",
                                                  "2170 shutting down"));
    }
}

TEST_F(StopSignal, DeregistersOnlyOnceThereIsAClient) {
    const lines ending = {"2160", "SET_STATUS ORA1 0", "2170"};
    pid_t monitor =
        start({.environment = "HA_FM_DBMSPROBE_DELAY=1000", .program = "scripted_fmon_real_time"});
    ASSERT_TRUE(await({"SET_STATUS"}));
    kill(monitor, SIGTERM);
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_THAT(story(ending),
                ElementsAre(StartsWith("2160 main"), "SET_STATUS ORA1 0 0", "2170 shutting down"));

    clear_story();
    // Opening a FIFO for reading blocks until a writer comes, so the monitor stays at its action
    // file and has not yet reached the daemon. There is then nothing to deregister, and no
    // SET_STATUS may appear.
    sh("rm actions && mkfifo actions");
    monitor = start({});
    ASSERT_TRUE(await({"2000"}));
    kill(monitor, SIGTERM);
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_THAT(story(ending), ElementsAre(StartsWith("2160 main"), "2170 shutting down"));
}

TEST_F(StopSignal, DoesNotWaitForTheLookUpOfThisNodesDaemon) {
    // A stopped rpcbind keeps its socket but answers nothing, so the look-up hangs instead of
    // failing.
    sh("kill -STOP $(pgrep -x rpcbind)");
    const pid_t monitor = start({});
    ASSERT_TRUE(request_waits_for("rpcbind"));
    const auto signalled = std::chrono::steady_clock::now();
    kill(monitor, SIGQUIT);
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    EXPECT_THAT(story(),
                ElementsAre("2000 starting up", StartsWith("2160 main"), "2170 shutting down"));
}

TEST_F(StopSignal, OneThatSatOutACallComesBeforeAnyAction) {
    write_actions({"*|*|*|*|1|*|*|takeover"});
    // The step stops the daemon and then hangs, so the probe times out and the monitor's next call
    // to the daemon blocks too.
    const pid_t monitor = start({.script = {"hang:kill -STOP " + std::to_string(quelm_serv_pid())},
                                 .mode = "-r",
                                 .numbers = "10 0 2 0",
                                 .environment = without_threads});

    ASSERT_TRUE(request_waits_for("quelm_serv"));
    // The signal must come before SIGCONT. If the daemon woke first, the call could return and the
    // takeover begin before any signal was there.
    kill(monitor, SIGTERM);
    kill(quelm_serv_pid(), SIGCONT);
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_THAT(story({"2090", "clxadm"}), IsEmpty());
}

TEST_F(StopSignal, AProbeChildThatBlocksOnItsWayOutEndsAllTheSame) {
    const pid_t monitor = start({});
    ASSERT_TRUE(await({"end of script"}));
    const pid_t child = probe_child_of(monitor);
    kill(monitor, SIGKILL);

    // Syslog stops reading, and its socket fills up.
    const pid_t syslog = std::stoi(sh("pgrep -x syslog_sink"));
    kill(syslog, SIGSTOP);
    // Status 124 means that `timeout` had to end `logger`, which shows that it was blocked on the
    // full socket.
    sh("yes | timeout 2 logger; [ $? = 124 ]");
    kill(child, SIGTERM);
    EXPECT_EQ(exit_status(child), 0);
    // Lets syslog run again, as it would otherwise stay stopped after this test.
    kill(syslog, SIGCONT);
}

}  // namespace
