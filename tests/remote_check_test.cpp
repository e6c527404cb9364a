// The daemon that these remote monitors ask is their own node's, so it has a monitor registered
// from each heartbeat on, unless the probe's step changes something.

#include "tests/support/sandbox.h"

namespace {

using RemoteCheck = Node;

// A monitor without a key deregisters the instance and leaves.
const std::string no_monitor =
    "ok:count() { grep -c 'ORA1 0 0' journal; }; before=$(count); "
    "env -u DBMS_SERV_KEY QUELM_LOG_DISABLE=1 scripted_fmon -m lh ORA1 1 0 1 0 actions db.log; "
    "while [ $(count) = $before ]; do sleep 0.01; done";

// The first GET_STATUS belongs to start-up, as it comes before the connect. The remote check is
// the second one, and no check appears beside the calls at time 0.
TEST_F(RemoteCheck, BeginsAfterTheFirstWaitOrATimeOut) {
    write_actions({"*|*|*|*|*|*|on|none"});
    play({.script = {"ok", "ok", "ok"}, .mode = "-r"});
    EXPECT_THAT(story({"GET", "connect", "statistics"}),
                ElementsAre("GET_STATUS ORA1", "connect at 0", "statistics at 0",
                            "statistics at 10", "GET_STATUS ORA1"));

    clear_story();
    start({.script = {"hang"}, .mode = "-r", .numbers = "10 0 1 0"});
    ASSERT_TRUE(await({"ONLINE"}));
    // Entry 0 is the start-up's query. That entry 1 is again a GET_STATUS shows that the check
    // after the time-out comes before any UPDATE.
    EXPECT_THAT(story({"GET", "UPDATE"}).at(1), "GET_STATUS ORA1");
}

TEST_F(RemoteCheck, ALostDaemonIsReportedUntilItIsBack) {
    // A lost daemon matches both rows, so the order matters: the special row has to stand before
    // the one that matches everything.
    write_actions({"*|*|quelm_remote|*|*|*|*|none|missing", "*|*|*|*|*|*|*|none|there"});
    const std::string address = " 192.0.2.10/32 dev lo";
    sh("ip address add" + address);
    for (const std::string environment : {"", without_threads}) {
        SCOPED_TRACE(environment);
        // The steps themselves take the daemon's address away and give it back. The first failure
        // is a call on a connection that already existed (4240), the next a failed attempt to set
        // up a new one (4230). Once the address is back, the check must recover without a restart.
        // The last step leaves the daemon reachable but without a monitor, which also counts as
        // missing.
        play({.script = {"ok", "ok", "ok:ip address delete" + address, "die",
                         "ok:ip address add" + address, no_monitor},
              .mode = "-r",
              .host = "orahost",
              .environment = "QUELM_DEBUG=1 " + environment});
        // Compares only the beginning, because the value returned differs from run to run.
        const auto registered = StartsWith("0120 ha_db_ping_remote: RPC call returned ");
        EXPECT_THAT(
            story({"2050", "42", "012", "013"}),
            ElementsAre("2050 there", registered, "2050 there",
                        StartsWith("4240 ha_db_ping_remote failed: RPC: "), "2050 missing",
                        StartsWith("4230 could not establish connection to quelm_serv process "
                                   "on host orahost: RPC: "),
                        "2050 missing", registered, "2050 there",
                        "0130 ha_db_ping_remote: RPC call returned 0", "2050 missing"));
    }
}

TEST_F(RemoteCheck, AMonitorIsStartedAfterMoreThanTwoMinutesWithoutOne) {
    write_actions({"*|*|quelm_remote|*|*|*|*|fmstart"});
    // Missing at 60 and 120, there at 180, and missing from 240 on.
    lines script = {"ok", no_monitor, no_monitor, "ok"};
    // Adds seven more steps without a monitor to the four above.
    script.resize(11, no_monitor);
    play({.script = script, .mode = "-r", .numbers = "60 0 60 0"});

    const std::string wait = "2130 db_evaluate: fault monitor died, but not restarting";
    const std::string attempt = "2132 Attempting to start fault monitor on localhost node";
    const std::string command = "quelm_call [localhost] [ORA1] [start] [oracle]";
    // The presence at 180 clears the count, or 240 would already bring an attempt. From 240 on,
    // 360 is exactly two minutes later and still waits, while 420 is past them and starts the
    // monitor. The count then runs from that attempt: 480 and 540 wait, and 600 tries again.
    EXPECT_THAT(
        story({"213", "quelm_call", "UPDATE"}),
        ElementsAre(wait, wait, wait, wait, wait, attempt, command, wait, wait, attempt, command));
}

}  // namespace
