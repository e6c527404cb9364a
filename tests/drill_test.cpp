// Real faults on the two-node cluster, whose commands do the real thing.

#include <algorithm>

#include "tests/support/sandbox.h"

namespace {

class Cluster : public Sandbox {
protected:
    // A fatal failure in Sandbox::SetUp ends that function alone. The ASSERT around it also ends
    // this one, so that no cluster is started without its sandbox.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Sandbox::SetUp());
        sh("cluster up");
        ASSERT_TRUE(both_on_line());
    }

    // The journal is emptied first, so reports from before the call do not count: both nodes have
    // to report ONLINE anew. Whatever a test still needs from the journal must be read before this
    // call.
    static bool both_on_line() {
        clear_story();
        return eventually([] {
            return !story({"node-a UPDATE_DBMS_STATUS ORA1 ONLINE"}).empty() &&
                   !story({"node-b UPDATE_DBMS_STATUS ORA1 ONLINE"}).empty();
        });
    }

    // pgrep fails when it finds no process, which is the good case here, so the failure is masked
    // and the output decides.
    static bool no_monitor_runs() { return sh("pgrep -x tessik_fmon || true").empty(); }
};

// The text lands in an SQL string that is also a format for raise, so it must contain no single
// quote and no percent sign.
std::string log_line(const std::string& text) {
    return "instance sql " + shell_word("do $$ begin raise log '" + text + "'; end $$");
}

// The verdict is a part of the message expected just before the restart. The name becomes part of
// the test's name, so it may hold only letters and digits.
struct fault {
    std::string name, command, verdict;
};

// With the first process frozen, open sessions still answer but a new login hangs. No standby is
// called nobody, so once the setting is reloaded a commit waits for a confirmation that does not
// come. The "|| true" covers a process that ends between the listing and the signal.
const fault faults[] = {
    {"Killed", "instance kill", "connection"},
    {"Frozen", "kill -STOP $(instance pids) || true", "did not answer in time"},
    {"ListenerFrozen", "kill -STOP $(instance pids | head -n 1)", "did not answer in time"},
    {"CommitsHang",
     "instance sql \"alter system set synchronous_standby_names = 'nobody'\" && "
     "instance sql 'select pg_reload_conf()'",
     "did not answer in time"},
    {"FatalLogLine", log_line("ORA-00600: internal error code"), "Internal error in the"},
};

class Drill : public Cluster, public testing::WithParamInterface<fault> {};

INSTANTIATE_TEST_SUITE_P(, Drill, testing::ValuesIn(faults),
                         [](const auto& drill) { return drill.param.name; });

TEST_P(Drill, LeadsToARestart) {
    // Taken before the fault, so that the end of the old instance can be checked after the
    // restart.
    const std::string listener = sh("instance pids | head -n 1");
    sh(GetParam().command);
    ASSERT_TRUE(await({"node-a instrevive"}));
    const lines told = story({"node-a 2050", "node-a 2080"});
    // The policy's message is logged before the action it explains, so the line in front of the
    // first restart names the reason. Both kinds of line are fetched in one call to keep their
    // order.
    const auto restart =
        std::ranges::find(told, "node-a 2080 db_evaluate: restarting DBMS service");
    EXPECT_THAT(*std::prev(restart), HasSubstr(GetParam().verdict));
    ASSERT_TRUE(await({"node-a UPDATE_DBMS_STATUS ORA1 FAULTED", "node-a 2050 Connected"}));
    // A frozen process does not go away by itself, so the restart must have removed it.
    EXPECT_TRUE(has_ended(std::stoi(listener)));
}

TEST_F(Cluster, LostSessionsRestartNothing) {
    const std::string listener = sh("instance pids | head -n 1");

    // Only sessions that have served a probe: one that is lost in its login does mean a restart.
    ASSERT_TRUE(eventually([] {
        // COMMIT is the last statement of a finished probe, so a session that shows it is past its
        // login and idle.
        sh("instance sql \"select pg_terminate_backend(pid) from pg_stat_activity "
           "where usename = 'monitor' and query = 'COMMIT'\"");
        // A restart ends the wait too, so that a wrong reaction fails the check below at once and
        // not after a time-out.
        return story({"node-a 2050 The session was lost"}).size() >= 3 ||
               !story({"node-a instrevive"}).empty();
    }));
    EXPECT_THAT(story(), Each(Not(testing::ContainsRegex("instrevive|clxadm|FAULTED"))));
    EXPECT_TRUE(both_on_line());
    EXPECT_EQ(sh("instance pids | head -n 1"), listener);
}

TEST_F(Cluster, ASecondCrashMovesTheInstanceToTheOtherNode) {
    sh("instance sql \"insert into orders values ('kept')\" && instance kill");
    // The second kill has to hit an instance that has recovered, and soon enough after the restart
    // to count as a repeat. That is why 2060 is expected and not 2080.
    ASSERT_TRUE(await({"node-a instrevive", "node-a 2050 RDBMS appears to be ok"}));
    sh("instance kill");
    ASSERT_TRUE(await({"node-a 2060", "node-a clxadm -g -s oracle -l orahost", "node-a 2000"}));
    ASSERT_TRUE(both_on_line());
    // All nodes run on one machine, so the name is asked for inside the host-name namespace of the
    // instance's first process.
    EXPECT_EQ(sh("nsenter --target $(instance pids | head -n 1) --uts hostname"), "node-b");
    EXPECT_EQ(sh("instance sql 'select item from orders'"), "kept");
}

TEST_F(Cluster, TheRemoteMonitorNoticesACutLinkAndTakesNothingOver) {
    sh("cluster on node-b ip link set eth0 down");
    ASSERT_TRUE(await({"node-b 2050 This node has lost the public network"}));
    clear_story();
    // Two more rounds of the same finding give the monitor time to do something wrong. Without
    // them the empty story below would prove little.
    ASSERT_TRUE(await({"lost the public network", "lost the public network"}));
    EXPECT_THAT(story({"node-b UPDATE", "node-b clxadm", "node-a instrevive"}), IsEmpty());
    sh("cluster on node-b ip link set eth0 up");
    EXPECT_TRUE(await({"node-b 2050 Connected to database"}));
    EXPECT_EQ(sh("cluster master"), "node-a");
}

TEST_F(Cluster, TheRemoteMonitorNoticesAMissingMonitorAndTakesOverADeadInstance) {
    sh("cluster on node-a cluster stop-monitor");
    ASSERT_TRUE(await({"node-b 2050 No monitor on the database's node", "node-b 2130"}));
    clear_story();
    // As long as the instance answers, the absent monitor is noted round after round, but nothing
    // is taken over.
    ASSERT_TRUE(await({"node-b 2130", "node-b 2130"}));
    EXPECT_THAT(story({"node-b UPDATE"}), IsEmpty());
    EXPECT_EQ(sh("cluster master"), "node-a");

    sh("instance kill");
    // The takeover is direct, 2090 and not 2060: with no monitor on the other node, nobody is
    // there to restart the instance first.
    ASSERT_TRUE(await({"node-b 2090", "node-b clxadm -t -s oracle -l orahost", "node-a 2000"}));
    EXPECT_TRUE(both_on_line());
    EXPECT_EQ(sh("cluster master"), "node-b");
}

// The parameter is the daemon on node-a that node-b's monitor waits for.
class DeadNode : public Cluster, public testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(, DeadNode, testing::Values("quelm_serv", "rpcbind"),
                         [](const auto& daemon) {
                             return daemon.param == "rpcbind" ? "InALookUp" : "InACall";
                         });

TEST_P(DeadNode, TheRemoteMonitorMakesWayForTheLocalOne) {
    // This monitor keeps its handle from the first check on. A new one has to look the daemon up.
    ASSERT_TRUE(await({"node-a GET_STATUS"}));
    const bool new_monitor = GetParam() == "rpcbind";
    if (new_monitor) {
        sh("cluster on node-b cluster stop-monitor");
    }

    // The process that holds the node's namespaces stays, for the commands of the move.
    const std::string node_a =
        sh("echo $(pgrep --ns $(cat node-a.pid) --nslist uts | grep -vxf node-a.pid)");
    sh("kill -STOP " + node_a + " || true");
    if (new_monitor) {
        sh("cluster on node-b cluster start-monitor");
    }
    // The monitor must already be stuck in its request when it is told to stop, or the test would
    // pass without trying the hard case.
    ASSERT_TRUE(request_waits_for(GetParam(), "cluster on node-a"));

    // A framework does not wait long for a monitor. Then it fences the dead node and goes on.
    clear_story();
    // If the monitor does not yield in five seconds, timeout ends the command with a failure.
    sh("timeout 5 cluster on node-b cluster stop-monitor");
    ASSERT_TRUE(await({"node-b 2160 main", "node-b SET_STATUS ORA1 0 0"}));
    // Two lines, from the monitor and its probe child, show that both ended in good order and were
    // not killed.
    EXPECT_TRUE(eventually([] { return story({"node-b 2170"}).size() == 2; }));
    // SIGKILL also ends stopped processes. The move comes after it, so the dead node can no longer
    // interfere.
    sh("kill -KILL " + node_a + "; cluster move node-b");

    ASSERT_TRUE(await({"node-b 2000", "node-b UPDATE_DBMS_STATUS ORA1 ONLINE"}));
    EXPECT_THAT(story({"node-b 2150", "node-b 42"}), IsEmpty());
    // The search is limited to the processes of node-b. It must find the local monitor, -m, and no
    // leftover of the remote one, -r.
    EXPECT_THAT(sh("cluster on node-b sh -c 'pgrep --ns $$ --nslist uts -ax tessik_fmon'"),
                AllOf(HasSubstr(" -m "), Not(HasSubstr(" -r "))));
}

TEST_F(Cluster, AStopActionEndsBothMonitorsAndTheInstance) {
    sh(log_line("ORA-00227: corrupt block detected in control file"));
    // The order matters: the remote monitor has signed off before the database goes down, so it
    // cannot take the stop for a fault and start a takeover.
    ASSERT_TRUE(await({"node-a oracle_cfgswitch ORA1 stop", "node-a quelm_call node-b ORA1 stop",
                       "node-b SET_STATUS ORA1 0 0", "node-a SHUTDOWN_DB ORA1 oracle",
                       "node-a 2030", "node-a SET_STATUS ORA1 0 0"}));
    EXPECT_TRUE(eventually(no_monitor_runs));
    // The negation makes the command succeed only if the instance has no process left.
    sh("! instance pids");
}

TEST_F(Sandbox, TheDemoTellsItsWholeStory) {
    EXPECT_THAT(sh("story"), testing::EndsWith("The database is on-line on node-b."));
}

}  // namespace
