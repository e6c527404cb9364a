#include "tests/support/sandbox.h"

namespace {

using Loop = Node;

const lines calls = {"connect", "statistics", "transaction", "disconnect", "end"};
const lines plain_policy = {"co|*|*|*|*|*|on|none", "di|*|*|*|*|*|co|none"};

TEST_F(Loop, ProbesKeepToTheGridAndSkipMissedSlots) {
    write_actions(plain_policy);
    play({.script = {"ok", "ok", "+70", "+1", "+-100", "+4000000000", "ok"},
          .numbers = "30 0 60 0",
          .environment = "DBMS_SERV_PID=none"});
    EXPECT_THAT(story(calls),
                ElementsAre("connect at 0", "statistics at 0", "statistics at 30",
                            "statistics at 100", "statistics at 120", "statistics at 150",
                            "statistics at 4000000150", "end of script at 4000000170"));
    // The registration, a heartbeat for each probe, and the deregistration.
    EXPECT_EQ(story({"SET_STATUS"}).size(), 1 + 8 + 1);
}

TEST_F(Loop, AStateThatNeverSettlesGetsFourImmediateProbesInARow) {
    write_actions({"co|*|*|*|*|*|di|none", "di|*|*|*|*|*|co|none"});
    play({.script = lines(9, "ok")});
    EXPECT_THAT(story(calls),
                ElementsAre("connect at 0", "disconnect at 0", "connect at 0", "disconnect at 0",
                            "connect at 10", "disconnect at 10", "connect at 10",
                            "disconnect at 10", "connect at 10", "end of script at 20"));
}

TEST_F(Loop, TheConnectCycleBreaksTheSessionAfterItsCount) {
    write_actions(plain_policy);
    play({.script = lines(8, "ok"), .numbers = "10 2 60 0", .environment = "QUELM_VERBOSE=1"});
    EXPECT_THAT(story(calls),
                ElementsAre("connect at 0", "statistics at 0", "statistics at 10",
                            "disconnect at 20", "connect at 20", "statistics at 20",
                            "statistics at 30", "disconnect at 40", "end of script at 40"));
    EXPECT_EQ(story({"1010"}), lines(2, "1010 Breaking DB connection for connectivity probe"));
}

TEST_F(Loop, TheDebugSwitchTracesEveryStep) {
    play({.script = {"ok"}, .environment = "QUELM_DEBUG=1"});
    EXPECT_THAT(
        story({"001", "002", "003", "004", "005", "006", "007", "008"}),
        testing::IsSupersetOf(
            {"0030 MT: state change!", "0040 MT: starting new probe",
             "0050 MT: going into wait for DB thread", "0060 MT: finished poll with 1",
             "0070 MT: done waiting for DB thread", "0080 db_evaluate: no action entry found!",
             "0010 MT: going into sleep for 10s", "0020 MT: Coming out of sleep call"}));
    EXPECT_THAT(story({"1", "UPDATE"}), IsEmpty());
}

// A step of the script that ends a process and succeeds once it is gone.
std::string step_that_ends(const std::string& pid) {
    return "ok:kill " + pid + "; while [ -e /proc/" + pid + " ]; do sleep 0.01; done";
}

TEST_F(Loop, TheMonitorEndsWithTheServiceProcess) {
    write_actions(plain_policy);
    const std::string service = sh("sleep 1000 & echo $!");
    const pid_t monitor =
        start({.script = {step_that_ends(service)}, .environment = "DBMS_SERV_PID=" + service});
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_TRUE(
        await({"ONLINE",
               "2020 oracle fmon has to commit suicide, because the database service ORA1 has died",
               "2160 main process received signal 15", "SET_STATUS ORA1 0 0"}));
}

TEST_F(Loop, TheMonitorEndsWhenAHeartbeatFails) {
    const pid_t monitor = start({.script = {step_that_ends(std::to_string(quelm_serv_pid()))}});
    EXPECT_EQ(exit_status(monitor), 0);
    EXPECT_TRUE(await({"4290 RPC call set_status_1 to quelm_serv failed: RPC: ", "2160 main"}));
    EXPECT_THAT(story(calls), ElementsAre("connect at 0"));
}

}  // namespace
